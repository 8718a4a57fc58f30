"""docs/telemetry.schema.json and docs/telemetry-extended.schema.json read by
Python's jsonschema (Debian's python3-jsonschema), as a client developer would
use them: every recorded message of the real plugin validates against its
stream's schema, and messages that break the format do not (a message of one
stream against the other's schema among them), so the schemas can fail.

Arguments: the recording that record_stream.py wrote."""
import json
import os
import sys
import unittest

import jsonschema

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMA = os.path.join(HERE, "..", "..", "docs", "telemetry.schema.json")
EXTENDED_SCHEMA = os.path.join(HERE, "..", "..", "docs", "telemetry-extended.schema.json")
RECORDING = None


def wrong_messages(message, schema):
    """(what is wrong, message) for messages a validator must reject, made
    from a real one by changing one thing."""
    def takes_text(key):
        kind = schema["properties"][key]["type"]
        return "string" in (kind if isinstance(kind, list) else [kind])

    for key in message:
        yield f"no {key}", {k: v for k, v in message.items() if k != key}
    yield "one member more", {**message, "extra": 1}
    yield "a member in upper case", {**message, "ALT_FT": 1.0}
    for key, value in message.items():
        # A text that may be null: "35000.0" could be one.
        if isinstance(value, float) or (value is None and not takes_text(key)):
            yield f"{key} as a string", {**message, key: "35000.0"}
    yield "a text as null", {**message, "aircraft_title": None}
    yield "a text as a number", {**message, "aircraft_icao": 738}
    yield "a flag as null", {**message, "on_ground": None}
    yield "a flag as 0", {**message, "sim_paused": 0}
    yield "a transponder code with a fraction", {**message, "transponder": 2000.5}
    yield "a transponder code as a string", {**message, "transponder": "2000"}
    yield "a transponder code as null", {**message, "transponder": None}
    yield "an ICAO code longer than the plugin reads", {**message, "aircraft_icao": "X" * 41}
    yield "an array", [message]


class JsonSchemaValidates(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(SCHEMA, encoding="utf-8") as f:
            cls.schema = json.load(f)
        with open(EXTENDED_SCHEMA, encoding="utf-8") as f:
            cls.extended_schema = json.load(f)
        cls.extended_validator = jsonschema.Draft202012Validator(cls.extended_schema)
        with open(RECORDING, encoding="utf-8") as f:
            cls.recording = json.load(f)
        cls.validator = jsonschema.Draft202012Validator(cls.schema)

    def test_the_schema_is_a_valid_draft_2020_12_schema(self):
        for schema in (self.schema, self.extended_schema):
            jsonschema.Draft202012Validator.check_schema(schema)
            # What jsonschema.validate picks from "$schema" is the same draft.
            self.assertIs(jsonschema.validators.validator_for(schema), jsonschema.Draft202012Validator)

    def test_every_message_of_the_whole_flight_validates(self):
        flight = self.recording["flight"]
        self.assertGreater(len(flight), 100)
        for text in flight:
            errors = [e.message for e in self.validator.iter_errors(json.loads(text))]
            self.assertEqual(errors, [], text)

    def test_every_message_of_the_hostile_cases_validates(self):
        for case, texts in self.recording["hostile"].items():
            for text in texts:
                with self.subTest(case=case):
                    jsonschema.validate(json.loads(text), self.schema)  # the call docs/messages.md gives

    def test_a_message_that_breaks_the_format_is_rejected(self):
        message = json.loads(self.recording["flight"][-1])
        for what, wrong in wrong_messages(message, self.schema):
            with self.subTest(what):
                self.assertFalse(self.validator.is_valid(wrong))
        with self.assertRaises(jsonschema.ValidationError):
            jsonschema.validate({**message, "alt_ft": "35000.0"}, self.schema)


    def test_every_extended_message_validates_against_its_schema_and_not_the_classic_one(self):
        extended = self.recording["extended"]
        self.assertGreater(len(extended["flight"]), 100)
        texts = extended["flight"] + [t for texts in extended["hostile"].values() for t in texts]
        for text in texts:
            message = json.loads(text)
            self.assertEqual([e.message for e in self.extended_validator.iter_errors(message)], [], text)
            self.assertFalse(self.validator.is_valid(message), "the classic schema takes more members")
        for text in self.recording["flight"][:5]:
            self.assertFalse(self.extended_validator.is_valid(json.loads(text)), "a classic message lacks the touchdown")

    def test_an_extended_message_that_breaks_the_format_is_rejected(self):
        message = json.loads(self.recording["extended"]["flight"][-1])
        self.assertEqual(message["touchdown_count"], 1)
        cases = list(wrong_messages(message, self.extended_schema)) + [
            ("a negative count", {**message, "touchdown_count": -1}),
            ("a count with a fraction", {**message, "touchdown_count": 1.5}),
            ("a count as null", {**message, "touchdown_count": None}),
            ("a rate as a string", {**message, "touchdown_fpm": "-178.2"}),
            ("a transponder mode the plugin never writes", {**message, "transponder_mode": "mode_c"}),
            ("a light as a number", {**message, "beacon_light": 1}),
            ("a day of the month 0", {**message, "zulu_day": 0}),
            ("a month 13", {**message, "zulu_month": 13}),
            ("an engine count with a fraction", {**message, "engine_count": 2.5}),
            ("a profile's name as a number", {**message, "aircraft_profile": 738}),
            ("a profile's name longer than a profile file takes", {**message, "aircraft_profile": "X" * 65}),
            ("an airport as a number", {**message, "touchdown_airport": 1234}),
            ("an airport ID longer than a file's", {**message, "takeoff_airport": "X" * 8}),
            ("a runway longer than a designator", {**message, "touchdown_runway": "05RR"}),
            ("a centreline offset as a string", {**message, "touchdown_centerline_m": "1.2"}),
            ("no version", {**message, "plugin_version": None}),
            ("a version as a number", {**message, "plugin_version": 1.0}),
            ("a version that is no version", {**message, "plugin_version": "1.0.0 beta"}),
            ("a version with words", {**message, "plugin_version": "VantorraBridge/1.0.0"}),
        ]
        # Not on a runway: the landing's five and the take-off's two null together.
        runways = ["touchdown_airport", "touchdown_runway", "touchdown_distance_m", "touchdown_centerline_m",
                   "touchdown_runway_remaining_m", "takeoff_airport", "takeoff_runway"]
        self.assertTrue(set(runways) <= set(message))
        self.assertTrue(self.extended_validator.is_valid({**message, **dict.fromkeys(runways)}))
        # A member the running version has no dataref for is null, and valid.
        for key in ("pushback", "crashed", "transponder_mode", "zulu_day", "oat_c"):
            with self.subTest(key + " as null"):
                self.assertTrue(self.extended_validator.is_valid({**message, key: None}))
        # The default aircraft has no profile; an add-on's is named.
        self.assertIsNone(message["aircraft_profile"])
        self.assertTrue(self.extended_validator.is_valid({**message, "aircraft_profile": "Zibo 737-800"}))
        for what, wrong in cases:
            with self.subTest(what):
                self.assertFalse(self.extended_validator.is_valid(wrong))


if __name__ == "__main__":
    RECORDING = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
