"""The message's member list is written down five times: in what the plugin
sends, in the README's member table, in docs/telemetry.schema.json, in
docs/telemetry.d.ts and in the monitor page. The plugin is the truth; this test
takes a message it sent through the stand-in and holds the four copies to it:
the same members in the same order, of the same kinds, the README's decimals
as the message writes them, and the schema and the types in the same words.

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


def readme_members():
    """(key, type, decimals, unit, datarefs, meaning) of each row of the README's member table."""
    section = read("README.md").split("\n### The message\n", 1)[1].split("\n### ", 1)[0]
    head = "| # | member | type | unit | decimals | dataref | meaning |"
    assert head in section, "the member table's head changed"
    rows = []
    for line in section.split(head, 1)[1].splitlines()[2:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        assert len(cells) == 7, line
        number, key, kind, unit, decimals, datarefs, meaning = cells
        assert number == str(len(rows) + 1), line
        assert re.fullmatch(r"`[a-z0-9_]+`", key), line
        rows.append((key.strip("`"), kind, int(decimals) if decimals else None, unit,
                     re.findall(r"`([^`]+)`", datarefs), meaning))
    return rows


def schema_members():
    """(key, kind, description) of each property of the schema, in its order."""
    schema = json.loads(read("docs", "telemetry.schema.json"))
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


def dts_members():
    """(key, kind, doc comment) of each member of interface Telemetry, in its order."""
    text = read("docs", "telemetry.d.ts")
    body = re.search(r"export interface Telemetry \{\n(.*?)\n\}", text, re.S)
    assert body, "no interface Telemetry"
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


class OneMemberList(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # In the cruise, where every number is finite and none is a default.
        with harness.simhost(SIMHOST, PLUGIN, "--start-at", "1500") as host:
            cls.text = asyncio.run(one_message())
            code, log = host.stop()
        assert code == 0, log
        cls.sent = message_members(cls.text)

    def test_the_plugin_sends_forty_members(self):
        self.assertEqual(len(self.sent), 40, self.text)
        self.assertEqual(len({k for k, _, _ in self.sent}), 40, self.text)

    def test_every_list_names_the_sent_members_in_their_order_and_kinds(self):
        sent = [(k, kind) for k, kind, _ in self.sent]
        for name, members in [("README member table", readme_members()),
                              ("telemetry.schema.json properties", schema_members()),
                              ("telemetry.d.ts interface Telemetry", dts_members()),
                              ("monitor page member list", monitor_members())]:
            with self.subTest(name):
                self.assertEqual([(m[0], m[1]) for m in members], sent)

    def test_the_readme_and_the_monitor_give_the_decimals_the_message_shows(self):
        sent = [(k, d) for k, _, d in self.sent]
        self.assertEqual([(m[0], m[2]) for m in readme_members()], sent, self.text)
        self.assertEqual([(k, d if kind == "number" else None) for k, kind, d in monitor_members()], sent)

    def test_the_schema_and_the_types_say_the_readme_s_facts_in_the_same_words(self):
        readme = {m[0]: m for m in readme_members()}
        dts = {k: words for k, _, words in dts_members()}
        for key, kind, description in schema_members():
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
