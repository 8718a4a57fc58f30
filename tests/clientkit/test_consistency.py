"""The message's member list is written down five times: in what the plugin
sends, in the README's member table, in docs/telemetry.schema.json, in
docs/telemetry.d.ts and in the monitor page. The plugin is the truth; this test
takes a message it sent through the stand-in and holds the four copies to it:
the same members in the same order, of the same kinds, the README's decimals
as the message writes them, and the schema and the types in the same words.
The extended stream's five touchdown members likewise: the README's second
table, docs/telemetry-extended.schema.json (whose first 40 members are the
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


def read(*path):
    with open(os.path.join(REPO, *path), encoding="utf-8") as f:
        return f.read()


def message_members(text):
    """(key, kind, decimals) of each member of a message, read from its text."""
    decoder = json.JSONDecoder()
    members, i = [], 1
    assert text[0] == "{", text
    while text[i] != "}":
        key, i = decoder.raw_decode(text, i)
        assert text[i] == ":", text[i:]
        value, end = decoder.raw_decode(text, i + 1)
        raw = text[i + 1:end]
        if isinstance(value, str):
            kind = "string"
        elif isinstance(value, bool):
            kind = "boolean"
        elif re.fullmatch(r"-?\d+", raw):
            kind = "integer"
        else:
            assert re.fullmatch(r"-?\d+\.\d+", raw), (key, raw)  # finite, so its digits show
            kind = "number"
        members.append((key, kind, len(raw) - raw.index(".") - 1 if kind == "number" else None))
        i = end + (text[end] == ",")
    return members


def readme_members(heading="The message"):
    """(key, type, decimals, unit, datarefs, meaning) of each row of the README's member table
    under the heading."""
    section = read("README.md").split(f"\n### {heading}\n", 1)[1].split("\n### ", 1)[0]
    head = "| # | member | type | unit | decimals | dataref | meaning |"
    assert head in section, "the member table's head changed"
    rows = []
    for line in section.split(head, 1)[1].splitlines()[2:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        assert len(cells) == 7, line
        number, key, kind, unit, decimals, datarefs, meaning = cells
        assert number == str(len(rows) + (41 if heading != "The message" else 1)), line
        assert re.fullmatch(r"`[a-z0-9_]+`", key), line
        rows.append((key.strip("`"), kind, int(decimals) if decimals else None, unit,
                     re.findall(r"`([^`]+)`", datarefs), meaning))
    return rows


def schema_members(name="telemetry.schema.json"):
    """(key, kind, description) of each property of the schema, in its order."""
    schema = json.loads(read("docs", name))
    assert schema["$schema"] == "https://json-schema.org/draft/2020-12/schema"
    assert schema["type"] == "object" and schema["additionalProperties"] is False
    kinds = {"string": "string", "boolean": "boolean", "integer": "integer", ("number", "null"): "number"}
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
    kinds = {"string": "string", "boolean": "boolean", "number": "integer", "number | null": "number"}
    members = []
    # Each member is its doc comment and one line "key: type;", nothing else.
    for doc, key, t in re.findall(r"\s*/\*\*(.*?)\*/\s*\n\s*(\S+?): ([^;\n]+);", body.group(1), re.S):
        assert re.fullmatch(r"[a-z0-9_]+", key), key  # no optional or readonly member
        assert t in kinds, (key, t)
        words = " ".join(line.strip().lstrip("*").strip() for line in doc.splitlines()).strip()
        members.append((key, kinds[t], words))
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


async def one_message_after_touchdown():
    """An extended message whose touchdown members hold numbers, not nulls."""
    async with websockets.connect("ws://127.0.0.1:49100/extended", ping_interval=None) as ws:
        for _ in range(60):
            text = await asyncio.wait_for(ws.recv(), 5)
            if json.loads(text)["touchdown_count"] > 0:
                return text
    raise AssertionError("no touchdown within 30 s")


class OneMemberList(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # In the cruise, where every number is finite and none is a default.
        with harness.simhost(SIMHOST, PLUGIN, "--start-at", "1500") as host:
            cls.text = asyncio.run(one_message())
            code, log = host.stop()
        assert code == 0, log
        cls.sent = message_members(cls.text)
        # A few seconds before the built-in flight's touchdown.
        with harness.simhost(SIMHOST, PLUGIN, "--start-at", "3206") as host:
            cls.extended_text = asyncio.run(one_message_after_touchdown())
            code, log = host.stop()
        assert code == 0, log
        cls.extended_sent = message_members(cls.extended_text)

    def test_the_plugin_sends_forty_members(self):
        self.assertEqual(len(self.sent), 40, self.text)
        self.assertEqual(len({k for k, _, _ in self.sent}), 40, self.text)

    def test_every_list_names_the_sent_members_in_their_order_and_kinds(self):
        sent = [(k, kind) for k, kind, _ in self.sent]
        for name, members in [("README member table", readme_members()),
                              ("telemetry.schema.json properties", schema_members()),
                              ("telemetry.d.ts interface Telemetry", dts_members()),
                              ("monitor page member list, its first 40", monitor_members()[:40])]:
            with self.subTest(name):
                self.assertEqual([(m[0], m[1]) for m in members], sent)

    def test_the_readme_and_the_monitor_give_the_decimals_the_message_shows(self):
        sent = [(k, d) for k, _, d in self.sent]
        self.assertEqual([(m[0], m[2]) for m in readme_members()], sent, self.text)
        self.assertEqual([(k, d if kind == "number" else None) for k, kind, d in monitor_members()[:40]], sent)

    def test_the_extended_schema_begins_with_the_classic_schema_unchanged(self):
        classic = json.loads(read("docs", "telemetry.schema.json"))
        extended = json.loads(read("docs", "telemetry-extended.schema.json"))
        self.assertEqual(list(extended["properties"].items())[:40], list(classic["properties"].items()))
        self.assertEqual(extended["required"][:40], classic["required"])
        self.assertEqual(extended["$schema"], classic["$schema"])
        self.assertNotEqual(extended["$id"], classic["$id"])

    def test_the_extended_stream_sends_the_classic_members_then_five(self):
        self.assertEqual(self.extended_sent[:40], self.sent, self.extended_text)
        self.assertEqual(len(self.extended_sent), 45, self.extended_text)

    def test_the_extended_lists_name_the_same_touchdown_members(self):
        extended = [(m[0], m[1]) for m in schema_members("telemetry-extended.schema.json")[40:]]
        self.assertEqual(extended, [(k, kind) for k, kind, _ in self.extended_sent[40:]])
        for name, members in [("README extended table", readme_members(EXTENDED_HEADING)),
                              ("telemetry.d.ts interface TelemetryExtended", dts_members("TelemetryExtended")),
                              ("monitor page member list, after the 40", monitor_members()[40:])]:
            with self.subTest(name):
                self.assertEqual([(m[0], m[1]) for m in members], extended)
        sent = [(k, d) for k, _, d in self.extended_sent[40:]]
        self.assertEqual([(m[0], m[2]) for m in readme_members(EXTENDED_HEADING)], sent, self.extended_text)
        self.assertEqual([(k, d if kind == "number" else None) for k, kind, d in monitor_members()[40:]], sent)

    def test_the_schema_and_the_types_say_the_readme_s_facts_in_the_same_words(self):
        self.same_facts(readme_members(), dts_members(), schema_members())
        self.same_facts(readme_members(EXTENDED_HEADING), dts_members("TelemetryExtended"),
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
                if kind == "string":
                    limit = re.search(r"\(at most (\d+) bytes\)", meaning).group(1)
                    self.assertIn(f"At most {limit} bytes", description)


if __name__ == "__main__":
    SIMHOST, PLUGIN = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
