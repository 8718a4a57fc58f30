"""The flight operations through the real plugin file in the stand-in program,
as an ACARS client logging a flight for an airline reads them on the extended
stream, under the X-Plane version the test's command names (SIMHOST_XPLANE):
the crew's switches at the gate, on the pushback, in the cruise and on short
final; the members of a version without a dataref null, with their log line;
and the warnings, a crash, replay and every transponder code set by hand."""
import asyncio
import json
import os
import sys
import unittest

import websockets

import harness

SIMHOST = PLUGIN = None
EXTENDED = "ws://127.0.0.1:49100/extended?client=e2e"
XPLANE11 = os.environ.get("SIMHOST_XPLANE", "12").startswith("11")
TUG_LINE = "Vantorra: dataref not found: sim/aircraft/overflow/pushback_attached"


def message(obj):
    tail = harness.OPERATIONS_KEYS + harness.RECORD_KEYS + harness.PROFILE_KEYS + harness.RUNWAY_KEYS + harness.VERSION_KEYS
    assert list(obj.keys())[-len(tail):] == tail, list(obj.keys())
    return obj


async def second_message():
    """The second message after connecting: the first may predate the start's frame."""
    async with websockets.connect(EXTENDED, ping_interval=None) as ws:
        await asyncio.wait_for(ws.recv(), 5)
        return message(json.loads(await asyncio.wait_for(ws.recv(), 5)))


async def until(host, line, member, wanted, count=12):
    """Sends a control line, then reads messages until member has the wanted value."""
    async with websockets.connect(EXTENDED, ping_interval=None) as ws:
        await asyncio.wait_for(ws.recv(), 5)
        host.control(line)
        last = None
        for _ in range(count):
            last = message(json.loads(await asyncio.wait_for(ws.recv(), 5)))
            if last[member] == wanted:
                return last
        raise AssertionError(f"{line!r}: {member} is {last[member]!r}, not {wanted!r}")


class FlightOperations(unittest.TestCase):
    def setUp(self):
        self.assertTrue(harness.port_is_free(), "port 49100 is taken before the test")

    def test_each_phase_shows_the_crews_switches_and_the_simulators_clock(self):
        alt = "on" if XPLANE11 else "alt"  # 11.x has no mode C of its own: its "on" reports the altitude
        tug = None if XPLANE11 else True
        moments = [
            ("00:01:00", "boarding", {"doors_open": True, "beacon_light": False, "nav_lights": True,
                                      "transponder_mode": "standby", "autopilot_on": False,
                                      "pushback": None if XPLANE11 else False, "altimeter_inhg": 30.12}),
            ("00:02:30", "engine start on the tug", {"pushback": tug, "beacon_light": True, "doors_open": False,
                                                     "taxi_light": False, "landing_lights": False}),
            ("00:29:00", "cruise", {"autopilot_on": True, "autothrottle_on": True, "altimeter_inhg": 29.92,
                                    "landing_lights": False, "strobe_lights": True, "transponder_mode": alt,
                                    "wind_dir_deg": 250, "pushback": None if XPLANE11 else False}),
            ("00:53:15", "short final", {"autopilot_on": False, "landing_lights": True, "altimeter_inhg": 29.77,
                                         "transponder_mode": alt, "doors_open": False}),
        ]
        for start, what, expected in moments:
            with self.subTest(what), harness.simhost(SIMHOST, PLUGIN, "--start-at", start) as host:
                m = asyncio.run(second_message())
                code, log = host.stop()
                self.assertEqual(code, 0)
                self.assertEqual({k: m[k] for k in expected}, expected, m)
                for key in ("overspeed", "stall_warning", "crashed", "in_replay"):
                    self.assertIs(m[key], False, key)
                self.assertEqual(m["engine_count"], 2)
                # The simulator's own clock: 06:40:00Z on the 15th of June at the gate.
                self.assertEqual((m["zulu_day"], m["zulu_month"]), (15, 6))
                h, mi, s = (int(x) for x in start.split(":"))
                self.assertGreaterEqual(m["zulu_time_sec"], 6 * 3600 + 40 * 60 + h * 3600 + mi * 60 + s - 120)
                if what == "cruise":
                    self.assertAlmostEqual(m["wind_speed_kts"], 44.4, delta=1.0)
                    self.assertAlmostEqual(m["oat_c"], -54.3, delta=0.5)
                    self.assertAlmostEqual(m["indicated_alt_ft"], 35000, delta=100)  # standard set: the pressure altitude
                if what == "short final":
                    self.assertLess(m["indicated_alt_ft"], 1147)
                # 11.40 has no pushback tug: the start names its dataref, 12.1.0 names none.
                self.assertEqual([line for line in log if "not found" in line], [TUG_LINE] if XPLANE11 else [])

    def test_warnings_crash_replay_and_every_transponder_code_as_the_version_means_it(self):
        words = ["off", "standby", "on", "test", None, None, None, None] if XPLANE11 else \
                ["off", "standby", "on", "alt", "test", "ground", "ta_only", "ta_ra"]
        with harness.simhost(SIMHOST, PLUGIN, "--start-at", "00:29:00", control=True) as host:
            async def scenario():
                for path, member in [("sim/flightmodel/failures/over_vfe", "overspeed"),
                                     ("sim/cockpit2/annunciators/stall_warning", "stall_warning"),
                                     ("sim/time/is_in_replay", "in_replay"),
                                     ("sim/flightmodel2/misc/has_crashed", "crashed")]:
                    await until(host, f"set {path} 1", member, True)
                for code, word in enumerate(words + [None]):
                    await until(host, f"set sim/cockpit2/radios/actuators/transponder_mode {code}",
                                "transponder_mode", word)
            asyncio.run(scenario())
            code, _ = host.stop()
        self.assertEqual(code, 0)

    def test_the_utc_date_over_midnight_east_and_west_of_greenwich(self):
        # The flight from the gate a few seconds before midnight UTC on
        # 31 December: east at +3 the local date is already 1 January, west
        # at -5 it stays 31 December after UTC's midnight. Each message's
        # date goes with its own UTC time, whichever side of midnight.
        for offset in ("3", "-5"):
            with self.subTest(offset=offset), harness.simhost(
                    SIMHOST, PLUGIN, "--utc-start", "12-31T23:59:54", "--utc-offset", offset,
                    "--time-factor", "4") as host:
                seen = asyncio.run(self.dates_over_midnight())
                code, log = host.stop()
                self.assertEqual(code, 0, log)
            self.assertEqual(set(seen), {(31, 12), (1, 1)}, seen)

    @staticmethod
    async def dates_over_midnight():
        seen = []
        async with websockets.connect(EXTENDED, ping_interval=None) as ws:
            for _ in range(120):
                m = message(json.loads(await asyncio.wait_for(ws.recv(), 5)))
                date = (m["zulu_day"], m["zulu_month"])
                assert date == ((31, 12) if m["zulu_time_sec"] >= 43200 else (1, 1)), m
                seen.append(date)
                if m["zulu_time_sec"] < 43200 and (31, 12) in seen:
                    return seen
        raise AssertionError(f"no midnight within 120 messages: {seen}")


if __name__ == "__main__":
    SIMHOST, PLUGIN = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
