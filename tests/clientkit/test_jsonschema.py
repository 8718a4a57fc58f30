"""docs/telemetry.schema.json read by Python's jsonschema (Debian's
python3-jsonschema), as a client developer would use it: every recorded
message of the real plugin validates, and messages that break the format do
not, so the schema can fail.

Arguments: the recording that record_stream.py wrote."""
import json
import os
import sys
import unittest

import jsonschema

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMA = os.path.join(HERE, "..", "..", "docs", "telemetry.schema.json")
RECORDING = None


def wrong_messages(message):
    """(what is wrong, message) for messages a validator must reject, made
    from a real one by changing one thing."""
    for key in message:
        yield f"no {key}", {k: v for k, v in message.items() if k != key}
    yield "one member more", {**message, "extra": 1}
    yield "a member in upper case", {**message, "ALT_FT": 1.0}
    for key, value in message.items():
        if isinstance(value, float) or value is None:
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
        with open(RECORDING, encoding="utf-8") as f:
            cls.recording = json.load(f)
        cls.validator = jsonschema.Draft202012Validator(cls.schema)

    def test_the_schema_is_a_valid_draft_2020_12_schema(self):
        jsonschema.Draft202012Validator.check_schema(self.schema)
        # What jsonschema.validate picks from "$schema" is the same draft.
        self.assertIs(jsonschema.validators.validator_for(self.schema), jsonschema.Draft202012Validator)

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
                    jsonschema.validate(json.loads(text), self.schema)  # the README's own call

    def test_a_message_that_breaks_the_format_is_rejected(self):
        message = json.loads(self.recording["flight"][-1])
        for what, wrong in wrong_messages(message):
            with self.subTest(what):
                self.assertFalse(self.validator.is_valid(wrong))
        with self.assertRaises(jsonschema.ValidationError):
            jsonschema.validate({**message, "alt_ft": "35000.0"}, self.schema)


if __name__ == "__main__":
    RECORDING = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
