"""The touchdown through the real plugin in the stand-in, as an ACARS client
that grades landings sees it on the extended stream: the built-in flight's
own touchdown, a bounce scripted through control input, and a classic client
beside it that sees none of this."""
import asyncio
import json
import re
import sys
import tempfile
import time
import unittest

import websockets

import harness

SIMHOST = PLUGIN = None
CLASSIC = "ws://127.0.0.1:49100"
EXTENDED = "ws://127.0.0.1:49100/extended?client=e2e"
TOUCHDOWN_KEYS = ["touchdown_count", "touchdown_fpm", "touchdown_g", "touchdown_ias_kts", "touchdown_pitch_deg"]
# The flight touches down at 00:53:33 of script time; starting a few seconds
# before, at the real time factor, the stand-in's frames show the flare.
START_BEFORE_TOUCHDOWN = "3206"


def extended_message(text):
    obj = json.loads(text)
    assert list(obj.keys()) == harness.KEYS + TOUCHDOWN_KEYS, list(obj.keys())
    return obj


class Streams:
    """A classic and an extended client, read side by side."""

    def __init__(self):
        self.classic = []
        self.extended = []

    async def run(self, until, seconds):
        async with websockets.connect(CLASSIC, ping_interval=None) as classic, \
                   websockets.connect(EXTENDED, ping_interval=None) as extended:
            async def pump(ws, into):
                async for text in ws:
                    into.append(text)
            tasks = [asyncio.create_task(pump(classic, self.classic)),
                     asyncio.create_task(pump(extended, self.extended))]
            deadline = time.monotonic() + seconds
            try:
                while time.monotonic() < deadline and not await until(self):
                    await asyncio.sleep(0.1)
            finally:
                for t in tasks:
                    t.cancel()
        return self

    def latest(self):
        return extended_message(self.extended[-1]) if self.extended else {}


class Touchdown(unittest.TestCase):
    def setUp(self):
        self.assertTrue(harness.port_is_free(), "port 49100 is taken before the test")

    def test_the_flight_s_touchdown_then_a_scripted_bounce(self):
        notes = tempfile.TemporaryFile()
        with harness.simhost(SIMHOST, PLUGIN, "--start-at", START_BEFORE_TOUCHDOWN, control=True,
                             notes=notes) as host:
            streams = Streams()
            marks = {}

            async def scenario():
                def settled(count):
                    # The load factor's window is a second: wait for it to close.
                    async def check(s):
                        latest = s.latest()
                        if latest.get("touchdown_count") == count and count not in marks:
                            marks[count] = time.monotonic()
                        return count in marks and time.monotonic() - marks[count] > 1.5
                    return check
                await streams.run(settled(1), 40)
                first = streams.latest()
                host.control("bounce 95")
                await streams.run(settled(2), 20)
                return first, streams.latest()

            first, second = asyncio.run(scenario())
            code, log = host.stop()
        self.assertEqual(code, 0, log)
        notes.seek(0)
        told = notes.read().decode("utf-8", "replace")
        flown = float(re.search(r"touchdown at (-?\d+) fpm", told).group(1))

        # The flight's own touchdown: the sink rate of its last moment in the
        # air (the stand-in tells it to the whole foot per minute), felt.
        self.assertEqual(first["touchdown_count"], 1, first)
        self.assertLessEqual(abs(first["touchdown_fpm"] - flown), 5.0, (first, flown))
        self.assertGreater(first["touchdown_g"], 1.0)
        self.assertGreater(first["touchdown_ias_kts"], 120.0)
        self.assertGreater(first["touchdown_pitch_deg"], 0.0)

        # The bounce: a second touchdown of its own, at the rate asked for.
        self.assertEqual(second["touchdown_count"], 2, second)
        self.assertGreaterEqual(second["touchdown_fpm"], -100.0)
        # The last frame in the air comes just before the contact: a little
        # less than the rate asked for, by how far apart the frames are.
        self.assertLessEqual(second["touchdown_fpm"], -70.0)
        self.assertGreater(second["touchdown_g"], 1.0)
        self.assertNotEqual([first[k] for k in TOUCHDOWN_KEYS[1:]], [second[k] for k in TOUCHDOWN_KEYS[1:]])

        # Before the touchdown the extended stream said there was none; the
        # classic client beside it got its 40 members throughout, and both
        # carried the same classic bytes.
        before = extended_message(streams.extended[0])
        self.assertEqual(before["touchdown_count"], 0)
        self.assertEqual([before[k] for k in TOUCHDOWN_KEYS[1:]], [None] * 4)
        self.assertGreater(len(streams.classic), 10)
        classic_bodies = set()
        for text in streams.classic:
            harness.check_message(text)
            classic_bodies.add(text[:-1])
        shared = sum(1 for text in streams.extended if text.split(',"touchdown_count":')[0] in classic_bodies)
        self.assertGreater(shared, len(streams.extended) // 2, "the two variants of a tick differ in their classic part")


if __name__ == "__main__":
    SIMHOST, PLUGIN = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
