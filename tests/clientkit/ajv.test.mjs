// docs/telemetry.schema.json compiled by Ajv in strict mode, as docs/messages.md
// tells a JavaScript client to: every recorded message of the real plugin
// validates, and messages that break the format do not.
// RECORDING names the file that record_stream.py wrote.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import Ajv2020 from "ajv/dist/2020.js";
import schema from "../../docs/telemetry.schema.json" with { type: "json" };
import extendedSchema from "../../docs/telemetry-extended.schema.json" with { type: "json" };

const recording = JSON.parse(fs.readFileSync(process.env.RECORDING, "utf8"));
// strict: true makes an unknown keyword or a loose type an error rather than a warning.
const validate = new Ajv2020({ strict: true, allErrors: true }).compile(schema);
const validateExtended = new Ajv2020({ strict: true, allErrors: true }).compile(extendedSchema);

// A member whose schema takes text: "35000.0" could be one of its values.
const takesText = (key) => [].concat(extendedSchema.properties[key]?.type ?? schema.properties[key].type).includes("string");

function* wrongMessages(message) {
  for (const key of Object.keys(message)) {
    const { [key]: _, ...rest } = message;
    yield ["no " + key, rest];
  }
  yield ["one member more", { ...message, extra: 1 }];
  yield ["a member in upper case", { ...message, ALT_FT: 1.0 }];
  for (const [key, value] of Object.entries(message)) {
    if ((typeof value === "number" && key !== "transponder") || (value === null && !takesText(key))) {
      yield [key + " as a string", { ...message, [key]: "35000.0" }];
    }
  }
  yield ["a text as null", { ...message, aircraft_title: null }];
  yield ["a flag as 0", { ...message, sim_paused: 0 }];
  yield ["a transponder code with a fraction", { ...message, transponder: 2000.5 }];
  yield ["a transponder code as null", { ...message, transponder: null }];
  yield ["an ICAO code longer than the plugin reads", { ...message, aircraft_icao: "X".repeat(41) }];
}

test("every message of the whole flight and of the hostile cases validates", () => {
  const messages = [...recording.flight, ...Object.values(recording.hostile).flat()];
  assert.ok(recording.flight.length > 100);
  for (const text of messages) {
    assert.ok(validate(JSON.parse(text)), JSON.stringify(validate.errors) + "\n" + text);
  }
});

test("a message that breaks the format is rejected", () => {
  const message = JSON.parse(recording.flight.at(-1));
  for (const [what, wrong] of wrongMessages(message)) {
    assert.equal(validate(wrong), false, what);
    assert.ok(validate.errors.length > 0, what);
  }
});

test("every message of the extended stream validates against its own schema only", () => {
  const { flight, hostile } = recording.extended;
  assert.ok(flight.length > 100);
  for (const text of [...flight, ...Object.values(hostile).flat()]) {
    const message = JSON.parse(text);
    assert.ok(validateExtended(message), JSON.stringify(validateExtended.errors) + "\n" + text);
    assert.equal(validate(message), false, "the classic schema takes the touchdown members");
  }
  assert.equal(validateExtended(JSON.parse(recording.flight[0])), false, "a classic message lacks the touchdown");
});

test("an extended message that breaks the format is rejected", () => {
  const message = JSON.parse(recording.extended.flight.at(-1));
  assert.equal(message.touchdown_count, 1);
  const wrong = [...wrongMessages(message),
    ["a negative count", { ...message, touchdown_count: -1 }],
    ["a count with a fraction", { ...message, touchdown_count: 1.5 }],
    ["a count as null", { ...message, touchdown_count: null }],
    ["a profile's name as a number", { ...message, aircraft_profile: 738 }],
    ["a profile's name longer than a profile file takes", { ...message, aircraft_profile: "X".repeat(65) }],
    ["an airport as a number", { ...message, touchdown_airport: 1234 }],
    ["an airport ID longer than a file's", { ...message, takeoff_airport: "X".repeat(8) }],
    ["a runway longer than a designator", { ...message, touchdown_runway: "05RR" }],
    ["a distance as a string", { ...message, touchdown_distance_m: "412" }],
    ["no version", { ...message, plugin_version: null }],
    ["a version as a number", { ...message, plugin_version: 1.0 }],
    ["a version that is no version", { ...message, plugin_version: "1.0.0 beta" }],
    ["a version with words", { ...message, plugin_version: "VantorraBridge/1.0.0" }]];
  for (const [what, m] of wrong) {
    assert.equal(validateExtended(m), false, what);
  }
  // Not on a runway: the landing's five and the take-off's two null together.
  const offRunway = { ...message };
  for (const key of ["touchdown_airport", "touchdown_runway", "touchdown_distance_m", "touchdown_centerline_m",
                     "touchdown_runway_remaining_m", "takeoff_airport", "takeoff_runway"]) {
    assert.ok(key in message, key);
    offRunway[key] = null;
  }
  assert.ok(validateExtended(offRunway), JSON.stringify(validateExtended.errors));
});
