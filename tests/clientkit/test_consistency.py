"""The message's member list is written down five times: in what the plugin
sends, in the member table of docs/messages.md, in docs/telemetry.schema.json, in
docs/telemetry.d.ts and in the monitor page. The plugin is the truth; this test
takes a message it sent through the stand-in and holds the four copies to it:
the same members in the same order, of the same kinds, the table's decimals
as the message writes them, and the schema and the types in the same words.
The extended stream's fourteen landing members, the 23 flight operations,
the 24 members of the flight record, the aircraft profile, the 7 members of
the landing's and the take-off's runways and the plugin's version after them
likewise: the four tables there that follow the first,
docs/telemetry-extended.schema.json (whose first 40 members are the
classic schema's, unchanged), interface TelemetryExtended and the monitor page,
which shows the extended stream.

Arguments: the simhost program, the plugin file."""
import asyncio
import json
import os
import re
import sys
import unittest

import websockets

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
import harness  # noqa: E402

SIMHOST = PLUGIN = None
EXTENDED_HEADING = "The extended stream: the touchdown"
OPERATIONS_HEADING = "The extended stream: flight operations"
RECORD_HEADING = "The extended stream: the flight record"
PROFILE_HEADING = "The extended stream: the aircraft profile"
RUNWAY_HEADING = "The extended stream: the runway"
VERSION_HEADING = "The extended stream: the plugin's version"
# After the aircraft profile: where on which runway the landing and the
# take-off were, then the plugin's version, the extended message's last member.
RUNWAY_KEYS = ["touchdown_airport", "touchdown_runway", "touchdown_distance_m", "touchdown_centerline_m",
               "touchdown_runway_remaining_m", "takeoff_airport", "takeoff_runway"]
VERSION_KEYS = ["plugin_version"]


def read(*path):
    with open(os.path.join(REPO, *path), encoding="utf-8") as f:
        return f.read()


# Numbers the plugin writes with 0 decimals: on the wire they look like integers.
WHOLE_NUMBERS = {"wind_dir_deg", "indicated_alt_ft", "takeoff_weight_kg", "takeoff_fuel_kg", "time_compressed_sec",
                 "paused_sec", "fuel_added_kg", "airborne_sec", "touchdown_distance_m", "touchdown_runway_remaining_m"}


def message_members(text):
    """(key, kind, decimals) of each member of a message, read from its text;
    a null's kind and decimals are None, as its text shows neither."""
    decoder = json.JSONDecoder()
    members, i = [], 1
    assert text[0] == "{", text
    while text[i] != "}":
        key, i = decoder.raw_decode(text, i)
        assert text[i] == ":", text[i:]
        value, end = decoder.raw_decode(text, i + 1)
        raw = text[i + 1:end]
        if value is None:
            kind = None
        elif isinstance(value, str):
            kind = "string"
        elif isinstance(value, bool):
            kind = "boolean"
        elif re.fullmatch(r"-?\d+", raw) and key in WHOLE_NUMBERS:
            kind = "number"
        elif re.fullmatch(r"-?\d+", raw):
            kind = "integer"
        else:
            assert re.fullmatch(r"-?\d+\.\d+", raw), (key, raw)  # finite, so its digits show
            kind = "number"
        decimals = (len(raw) - raw.index(".") - 1 if "." in raw else 0) if kind == "number" else None
        members.append((key, kind, decimals))
        i = end + (text[end] == ",")
    return members


def doc_members(heading="The message", first=None):
    """(key, type, decimals, unit, datarefs, meaning) of each row of the member table in docs/messages.md
    under the heading, whose rows are numbered from first (1 for the message's, 41 for the touchdown's)."""
    if first is None:
        first = 1 if heading == "The message" else 41
    section = read("docs", "messages.md").split(f"\n## {heading}\n", 1)[1].split("\n## ", 1)[0]
    head = "| # | member | type | unit | decimals | dataref | meaning |"
    assert head in section, "the member table's head changed"
    rows = []
    for line in section.split(head, 1)[1].splitlines()[2:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        assert len(cells) == 7, line
        number, key, kind, unit, decimals, datarefs, meaning = cells
        assert number == str(len(rows) + first), line
        assert re.fullmatch(r"`[a-z0-9_]+`", key), line
        rows.append((key.strip("`"), kind, int(decimals) if decimals else None, unit,
                     re.findall(r"`([^`]+)`", datarefs), meaning))
    return rows


def operation_rows():
    """The flight operations' table, numbered on from the touchdown's."""
    return doc_members(OPERATIONS_HEADING, first=41 + len(doc_members(EXTENDED_HEADING)))


def record_rows():
    """The flight record's table, numbered on from the operations'."""
    return doc_members(RECORD_HEADING, first=41 + len(doc_members(EXTENDED_HEADING)) + len(operation_rows()))


def profile_rows():
    """The aircraft profile's table, numbered on from the record's."""
    return doc_members(PROFILE_HEADING, first=41 + len(doc_members(EXTENDED_HEADING)) + len(operation_rows())
                       + len(record_rows()))


def runway_rows():
    """The runways' table, numbered on from the profile's."""
    return doc_members(RUNWAY_HEADING, first=41 + len(doc_members(EXTENDED_HEADING)) + len(operation_rows())
                       + len(record_rows()) + len(profile_rows()))


def version_rows():
    """The plugin's version, numbered on from the runways'."""
    return doc_members(VERSION_HEADING, first=41 + len(doc_members(EXTENDED_HEADING)) + len(operation_rows())
                       + len(record_rows()) + len(profile_rows()) + len(runway_rows()))


def extended_rows():
    return (doc_members(EXTENDED_HEADING) + operation_rows() + record_rows() + profile_rows() + runway_rows()
            + version_rows())


OPERATION_KEYS = harness.OPERATIONS_KEYS + harness.RECORD_KEYS


def schema_members(name="telemetry.schema.json"):
    """(key, kind, description) of each property of the schema, in its order."""
    schema = json.loads(read("docs", name))
    assert schema["$schema"] == "https://json-schema.org/draft/2020-12/schema"
    assert schema["type"] == "object" and schema["additionalProperties"] is False
    kinds = {"string": "string", "boolean": "boolean", "integer": "integer", ("number", "null"): "number",
             ("string", "null"): "string", ("boolean", "null"): "boolean", ("integer", "null"): "integer"}
    members = []
    for key, prop in schema["properties"].items():
        t = prop["type"]
        kind = kinds.get(tuple(t) if isinstance(t, list) else t)
        assert kind, (key, t)
        members.append((key, kind, prop["description"]))
    assert schema["required"] == [k for k, _, _ in members], "required is not the properties, in order"
    return members


def dts_members(interface="Telemetry"):
    """(key, kind, doc comment) of each member of the interface, in its order."""
    text = read("docs", "telemetry.d.ts")
    head = "Telemetry" if interface == "Telemetry" else "TelemetryExtended extends Telemetry"
    body = re.search(r"export interface " + head + r" \{\n(.*?)\n\}", text, re.S)
    assert body, "no interface " + interface
    kinds = {"string": "string", "boolean": "boolean", "number": "integer", "number | null": "number",
             "boolean | null": "boolean", "string | null": "string"}
    # The transponder's words as a union of string literals; an integer that
    # may be null says so in its comment, as TypeScript has no integer type.
    words_union = re.compile(r'("[a-z_]+" \| )+null')
    members = []
    # Each member is its doc comment and one line "key: type;", nothing else.
    for doc, key, t in re.findall(r"\s*/\*\*(.*?)\*/\s*\n\s*(\S+?): ([^;\n]+);", body.group(1), re.S):
        assert re.fullmatch(r"[a-z0-9_]+", key), key  # no optional or readonly member
        assert t in kinds or words_union.fullmatch(t), (key, t)
        words = " ".join(line.strip().lstrip("*").strip() for line in doc.splitlines()).strip()
        kind = "string" if words_union.fullmatch(t) else kinds[t]
        # TypeScript has no integer: one that may be null says so by its unit
        # or in its comment.
        if t == "number | null" and ("Unit: count" in words or "; an integer, or null" in words):
            kind = "integer"
        members.append((key, kind, words))
    declared = re.findall(r"^\s*([^\s*/][^:]*):", body.group(1), re.M)
    assert declared == [k for k, _, _ in members], "a member without its doc comment or of an odd form"
    return members


def monitor_members():
    """(key, kind, decimals) of each member of the monitor page's list."""
    page = read("plugin", "monitor", "monitor.html")
    block = re.search(r'<script type="application/json" id="members">(.*?)</script>', page, re.S)
    assert block, "the monitor page has no member list"
    kinds = {"text": "string", "number": "number", "flag": "boolean", "integer": "integer"}
    return [(key, kinds[kind], decimals) for key, kind, decimals, *_ in json.loads(block.group(1))]


async def one_message():
    async with websockets.connect("ws://127.0.0.1:49100", ping_interval=None) as ws:
        await ws.recv()
        return await asyncio.wait_for(ws.recv(), 5)


def stand_in_has_airports(simhost):
    """Whether the stand-in gives the plugin an X-Plane folder with airport
    files (its --scenery option): then the runway members of its landing on
    a runway and of its take-off hold values, else they stay null."""
    import subprocess
    usage = subprocess.run([simhost, "--help"], capture_output=True, text=True, timeout=30)
    return "--scenery" in usage.stdout + usage.stderr


async def one_message_after_touchdown(airports):
    """An extended message whose touchdown and flight record members hold
    numbers, not nulls: after the landing, once the taxi in has slowed the
    aircraft below 15 kt and its taxi speed counts. Without airport files the
    runway members are null, and only those."""
    may_be_null = set() if airports else set(RUNWAY_KEYS)
    async with websockets.connect("ws://127.0.0.1:49100/extended", ping_interval=None) as ws:
        for _ in range(600):
            text = await asyncio.wait_for(ws.recv(), 5)
            m = json.loads(text)
            if m["touchdown_count"] > 0 and {k for k, v in m.items() if v is None} <= may_be_null:
                return text
    raise AssertionError("no message after the touchdown without a null within 300 s")


class OneMemberList(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # In the cruise, where every number is finite and none is a default.
        with harness.simhost(SIMHOST, PLUGIN, "--start-at", "1500") as host:
            cls.text = asyncio.run(one_message())
            code, log = host.stop()
        assert code == 0, log
        cls.sent = message_members(cls.text)
        # From the gate before the taxi out, the whole flight at 60 times its
        # pace, so that the flight record holds a take-off and a taxi; with a
        # pilot's profile that claims the stand-in's aircraft and changes no
        # member, so that aircraft_profile holds its text too.
        user = "[Stand-in aircraft]\nmatch icao=*\n"
        cls.airports = stand_in_has_airports(SIMHOST)
        with harness.plugin_folder(PLUGIN, user=user) as plugin, \
                harness.simhost(SIMHOST, plugin, "--start-at", "180", "--time-factor", "60") as host:
            cls.extended_text = asyncio.run(one_message_after_touchdown(cls.airports))
            code, log = host.stop()
        assert code == 0, log
        cls.extended_sent = message_members(cls.extended_text)
        if not cls.airports:
            # A stand-in without airport files: the runway members are null,
            # so their names and places are held to the message, their kinds
            # and decimals only among the copies.
            print("the stand-in gives no airport files: the runway members are null", file=sys.stderr)
            rows = {m[0]: m for m in runway_rows()}
            cls.extended_sent = [(k, rows[k][1], rows[k][2]) if kind is None and k in rows else (k, kind, d)
                                 for k, kind, d in cls.extended_sent]

    def test_the_plugin_sends_forty_members(self):
        self.assertEqual(len(self.sent), 40, self.text)
        self.assertEqual(len({k for k, _, _ in self.sent}), 40, self.text)

    def test_every_list_names_the_sent_members_in_their_order_and_kinds(self):
        sent = [(k, kind) for k, kind, _ in self.sent]
        for name, members in [("member table in docs/messages.md", doc_members()),
                              ("telemetry.schema.json properties", schema_members()),
                              ("telemetry.d.ts interface Telemetry", dts_members()),
                              ("monitor page member list, its first 40", monitor_members()[:40])]:
            with self.subTest(name):
                self.assertEqual([(m[0], m[1]) for m in members], sent)

    def test_the_readme_and_the_monitor_give_the_decimals_the_message_shows(self):
        sent = [(k, d) for k, _, d in self.sent]
        self.assertEqual([(m[0], m[2]) for m in doc_members()], sent, self.text)
        self.assertEqual([(k, d if kind == "number" else None) for k, kind, d in monitor_members()[:40]], sent)

    def test_the_extended_schema_begins_with_the_classic_schema_unchanged(self):
        classic = json.loads(read("docs", "telemetry.schema.json"))
        extended = json.loads(read("docs", "telemetry-extended.schema.json"))
        self.assertEqual(list(extended["properties"].items())[:40], list(classic["properties"].items()))
        self.assertEqual(extended["required"][:40], classic["required"])
        self.assertEqual(extended["$schema"], classic["$schema"])
        self.assertNotEqual(extended["$id"], classic["$id"])
        # The runway members and the plugin's version changed the extended
        # message: a new $id, so a client that pinned the old one sees it.
        self.assertTrue(extended["$id"].endswith(":4"), extended["$id"])

    def test_the_extended_stream_sends_the_classic_members_then_the_landing_the_operations_and_the_record(self):
        self.assertEqual(self.extended_sent[:40], self.sent, self.extended_text)
        touchdown, operations, record = len(doc_members(EXTENDED_HEADING)), len(operation_rows()), len(record_rows())
        profile, runways, version = len(profile_rows()), len(runway_rows()), len(version_rows())
        self.assertEqual(len(self.extended_sent), 40 + touchdown + operations + record + profile + runways + version,
                         self.extended_text)
        self.assertEqual((touchdown, operations, record, profile, runways, version), (14, 23, 24, 1, 7, 1))
        keys = [k for k, _, _ in self.extended_sent]
        tail = profile + runways + version
        self.assertEqual(keys[-record - tail:-tail], harness.RECORD_KEYS)
        self.assertEqual(keys[-tail:], harness.PROFILE_KEYS + RUNWAY_KEYS + VERSION_KEYS)
        self.assertEqual([m[0] for m in runway_rows() + version_rows()], RUNWAY_KEYS + VERSION_KEYS)

    def test_the_landing_and_the_take_off_are_placed_on_the_stand_in_s_runways(self):
        # The stand-in departs from Zurich and lands at Duesseldorf; where on
        # the runway is the end-to-end runway test's to hold, to the metre.
        m = json.loads(self.extended_text)
        if not self.airports:
            self.assertEqual({k: m[k] for k in RUNWAY_KEYS}, dict.fromkeys(RUNWAY_KEYS), "no files, no runway")
            return
        self.assertEqual((m["takeoff_airport"], m["touchdown_airport"]), ("LSZH", "EDDL"), self.extended_text)
        for key in ("takeoff_runway", "touchdown_runway"):
            self.assertRegex(m[key], r"^(0[1-9]|[1-2]\d|3[0-6])[LCR]?$", key)

    def test_the_plugin_s_version_is_the_one_the_build_names(self):
        # One source: the project's VERSION in CMakeLists.txt; the kit's
        # pattern takes it.
        version = re.search(r"project\([^)]*\bVERSION\s+([0-9.]+)", read("CMakeLists.txt"), re.S).group(1)
        sent = json.loads(self.extended_text)["plugin_version"]
        self.assertEqual(sent, version)
        pattern = json.loads(read("docs", "telemetry-extended.schema.json"))["properties"]["plugin_version"]["pattern"]
        self.assertRegex(sent, pattern)
        self.assertIn(f"`Server: VantorraBridge/{version}`", read("docs", "messages.md"))

    def test_the_extended_lists_name_the_same_touchdown_and_operations_members(self):
        extended = [(m[0], m[1]) for m in schema_members("telemetry-extended.schema.json")[40:]]
        self.assertEqual(extended, [(k, kind) for k, kind, _ in self.extended_sent[40:]])
        tables = extended_rows()
        for name, members in [("extended tables in docs/messages.md", tables),
                              ("telemetry.d.ts interface TelemetryExtended", dts_members("TelemetryExtended")),
                              ("monitor page member list, after the 40", monitor_members()[40:])]:
            with self.subTest(name):
                self.assertEqual([(m[0], m[1]) for m in members], extended)
        sent = [(k, d) for k, _, d in self.extended_sent[40:]]
        self.assertEqual([(m[0], m[2]) for m in tables], sent, self.extended_text)
        self.assertEqual([(k, d if kind == "number" else None) for k, kind, d in monitor_members()[40:]], sent)

    def test_every_count_of_members_the_docs_state_is_the_count_sent(self):
        # The prose says how many members there are in several places; each
        # count is held to the message, not to another copy of the prose.
        classic, touchdown, operations, record = (40, len(doc_members(EXTENDED_HEADING)), len(operation_rows()),
                                                  len(record_rows()))
        profile, runways, version = 1, len(runway_rows()), 1  # aircraft_profile, the runways, plugin_version last
        extended = classic + touchdown + operations + record + profile + runways + version
        self.assertEqual(len(self.sent), classic)
        self.assertEqual(len(self.extended_sent), extended)
        readme = " ".join(read("docs", "messages.md").split())
        said = re.search(r"`\$id` `([^`]+)`: the same (\d+) members, then the (\d+) touchdown members, "
                         r"the (\d+) flight operations, the (\d+) members of the flight record, the aircraft "
                         r"profile, the (\d+) runway members and the plugin's version, (\d+) required and no others",
                         readme)
        self.assertTrue(said, "the schemas paragraph of docs/messages.md no longer says the extended counts")
        self.assertEqual(said.group(1), json.loads(read("docs", "telemetry-extended.schema.json"))["$id"])
        self.assertEqual([int(n) for n in said.groups()[1:]],
                         [classic, touchdown, operations, record, runways, extended])
        said = re.search(r"`\$id` `([^`]+)`\), which .*? read: the (\d+) members, all required", readme)
        self.assertTrue(said, "the schemas paragraph of docs/messages.md no longer says the classic count")
        self.assertEqual(said.group(1), json.loads(read("docs", "telemetry.schema.json"))["$id"])
        self.assertEqual(int(said.group(2)), classic)

        schema = json.loads(read("docs", "telemetry-extended.schema.json"))["description"]
        said = re.search(r"the (\d+) members of the classic message.*? then (\d+) members of the flight's landing "
                         r"and (\d+) of the flight operations .*?, then (\d+) of the flight record .*?, then aircraft_profile "
                         r".*?, then (\d+) of the runways of the landing and the take-off .*?, then plugin_version, "
                         r"(\d+) in all",
                         schema)
        self.assertTrue(said, schema)
        self.assertEqual([int(n) for n in said.groups()], [classic, touchdown, operations, record, runways, extended])
        self.assertEqual(len(json.loads(read("docs", "telemetry-extended.schema.json"))["required"]), extended)
        self.assertIn(f"exactly these {classic} members", json.loads(read("docs", "telemetry.schema.json"))
                      ["description"])
        types = " ".join(line.strip().lstrip("*").strip() for line in read("docs", "telemetry.d.ts").splitlines())
        self.assertIn(f"Every message carries all {classic} members", types)
        self.assertEqual(len(dts_members()) + len(dts_members("TelemetryExtended")), extended)
        # "the other 13 are null" before the first landing: every touchdown
        # member but the count.
        for name, text in [("the extended schema", schema), ("telemetry.d.ts", types)]:
            with self.subTest(name):
                self.assertIn(f"touchdown_count is 0 and the other {touchdown - 1} are null", text)

    def test_the_schema_and_the_types_say_the_readme_s_facts_in_the_same_words(self):
        self.same_facts(doc_members(), dts_members(), schema_members())
        self.same_facts(extended_rows(), dts_members("TelemetryExtended"),
                        schema_members("telemetry-extended.schema.json")[40:])

    def same_facts(self, readme_rows, dts_rows, schema_rows):
        readme = {m[0]: m for m in readme_rows}
        dts = {k: words for k, _, words in dts_rows}
        for key, kind, description in schema_rows:
            with self.subTest(key):
                self.assertEqual(dts[key], description, "the .d.ts doc comment differs from the schema")
                _, _, decimals, unit, datarefs, meaning = readme[key]
                for dataref in datarefs:
                    self.assertIn(dataref, description)
                if kind == "number":
                    self.assertIn(f"Unit: {unit}; written with {decimals} decimal", description)
                if kind == "string" and key == "plugin_version":
                    # A version has no byte limit of its own; its form is the schema's pattern.
                    self.assertIn("`Server: VantorraBridge/", meaning)
                    self.assertIn("Server: VantorraBridge/", description)
                elif kind == "string" and key == "transponder_mode":
                    for word in ("off", "standby", "on", "alt", "test", "ground", "ta_only", "ta_ra"):
                        self.assertIn(word, meaning)
                        self.assertIn(word, description)
                elif kind == "string":
                    limit = re.search(r"\(at most (\d+) bytes\)", meaning).group(1)
                    self.assertIn(f"At most {limit} bytes", description)
                if kind in ("integer",) and key in OPERATION_KEYS:
                    self.assertIn(f"Unit: {unit}; an integer, or null", description)


if __name__ == "__main__":
    SIMHOST, PLUGIN = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
