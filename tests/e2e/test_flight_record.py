"""The flight record through the real plugin file in the stand-in, as a
virtual airline's tracker reads it on the extended stream, held against the
truth the stand-in tells of the frames it showed and of what it did on
command: a departure from the gate with a refuel before the engines start, a
taxi at 35 kt, a rejected take-off, the take-off, a bank and pulls that fall
between two messages, an in-flight refuel and a tank transfer, a pause, a
reposition and time compression by both multipliers in the cruise; a landing
followed by a turnaround (a new leg) and a new flight. A tracker that
connects after the take-off gets the same take-off; a classic client beside
them sees none of it."""
import asyncio
import json
import re
import sys
import time
import unittest

import websockets

import harness

SIMHOST = PLUGIN = None
CLASSIC = "ws://127.0.0.1:49100"
EXTENDED = "ws://127.0.0.1:49100/extended?client=e2e-record"
TOUCHDOWN_KEYS = [
    "touchdown_count", "touchdown_fpm", "touchdown_g", "touchdown_ias_kts", "touchdown_gs_kts",
    "touchdown_pitch_deg", "touchdown_roll_deg", "touchdown_crab_deg", "touchdown_heading",
    "touchdown_lat", "touchdown_lon", "touchdown_bounces", "touchdown_zulu_sec", "touchdown_settled",
]
# The record's members after the flight operations, in their order, with the
# decimals each is written with (0 for an integer).
RECORD = [
    ("takeoff_zulu_sec", 1), ("takeoff_ias_kts", 1), ("takeoff_pitch_deg", 2), ("takeoff_roll_deg", 2),
    ("takeoff_heading", 2), ("takeoff_lat", 6), ("takeoff_lon", 6), ("takeoff_weight_kg", 0),
    ("takeoff_fuel_kg", 0), ("max_g", 2), ("min_g", 2), ("max_bank_deg", 1), ("max_pitch_deg", 1),
    ("min_pitch_deg", 1), ("max_ias_kts", 1), ("max_ias_below_10000_kts", 1), ("max_taxi_gs_kts", 1),
    ("max_time_compression", 1), ("time_compressed_sec", 0), ("paused_sec", 0), ("repositions", 0),
    ("fuel_added_kg", 0), ("airborne_sec", 0), ("flight_start_zulu_sec", 1),
]
RECORD_KEYS = [name for name, _ in RECORD]
TAKEOFF_KEYS = RECORD_KEYS[:9]
# The flight touches down at 00:53:35 of script time and is parked with its
# engines stopped from 00:57:30.
TOUCHDOWN_AT = 3215.5
TABLE = []  # case, true values, reported values: printed for the closing note


def extended_message(text):
    obj = json.loads(text)
    assert list(obj.keys()) == harness.KEYS + TOUCHDOWN_KEYS + harness.OPERATIONS_KEYS + RECORD_KEYS + harness.PROFILE_KEYS + harness.RUNWAY_KEYS + harness.VERSION_KEYS, \
        list(obj.keys())[len(harness.KEYS) + len(TOUCHDOWN_KEYS) + len(harness.OPERATIONS_KEYS):]
    return obj


def check_decimals(text):
    """Each record member written with its decimals, or null."""
    for name, decimals in RECORD:
        m = re.search(r'"' + name + r'":(null|-?\d+(?:\.(\d+))?)[,}]', text)
        assert m, (name, text)
        if m.group(1) != "null":
            assert len(m.group(2) or "") == decimals, (name, m.group(1))


def parse_truth(line):
    return {k: (None if v == "null" else float(v)) for k, v in re.findall(r"(\w+)=(null|-?[\d.]+)", line)}


def angle_apart(a, b):
    return abs((a - b + 180.0) % 360.0 - 180.0)


def differences(record, truth):
    """The members that differ from the truth by more than their bound: peaks
    0.02 g, 0.2 degrees, 0.5 kt of the frame values; times within a frame
    (and the half second a member written in whole seconds rounds away);
    fuel and weights within 1 %."""
    clock = truth["frame_clock_sec"] + 0.01
    wall = truth["frame_wall_sec"] + 0.01
    bounds = {
        "takeoff_zulu_sec": clock + 0.05, "flight_start_zulu_sec": clock + 0.05,
        "takeoff_ias_kts": 0.5, "max_ias_kts": 0.5, "max_ias_below_10000_kts": 0.5, "max_taxi_gs_kts": 0.5,
        "takeoff_pitch_deg": 0.2, "takeoff_roll_deg": 0.2, "max_bank_deg": 0.2, "max_pitch_deg": 0.2,
        "min_pitch_deg": 0.2, "takeoff_heading": 0.2,
        "takeoff_lat": 3e-5, "takeoff_lon": 4e-5,
        "max_g": 0.02, "min_g": 0.02, "max_time_compression": 0.05,
        "time_compressed_sec": 0.5 + clock, "airborne_sec": 0.5 + clock, "paused_sec": 0.5 + wall,
        "repositions": 0,
    }
    wrong = {}
    for key in RECORD_KEYS:
        told, true = record[key], truth[key]
        if key == "max_taxi_gs_kts" and true is not None and true < 0.5 and told is None:
            continue  # standing still at the gate: no taxi yet, or a taxi at 0 kt
        if told is None or true is None:
            if told is not true:
                wrong[key] = (told, true)
            continue
        if key in ("takeoff_weight_kg", "takeoff_fuel_kg", "fuel_added_kg"):
            bound = max(0.01 * abs(true), 1.0)
        else:
            bound = bounds[key]
        apart = angle_apart(told, true) if key == "takeoff_heading" else abs(told - true)
        if apart > bound:
            wrong[key] = (told, true)
    return wrong


class Run(harness.StreamRun):
    """A stand-in with control input, an extended client (and a classic one)
    read side by side from the start, and what the stand-in told."""

    def __init__(self, *options, classic=False):
        super().__init__(SIMHOST, PLUGIN, EXTENDED, CLASSIC, *options, classic=classic, message=extended_message)

    def truth_lines(self, kind):
        return [parse_truth(line) for line in re.findall(r"truth: " + kind + r"\b[^\n]*", self.told())]

    async def record_truth(self, host, seconds=20):
        """Asks for the record's truth; returns it with the message of the
        same frame (the stand-in tells it on the frame the plugin builds a
        message on, and gives that frame's clock)."""
        before = len(self.truth_lines("record"))
        host.control("truth")
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            lines = self.truth_lines("record")
            if len(lines) > before:
                truth = lines[before]
                for text in reversed(self.extended):
                    m = extended_message(text)
                    if abs(m["zulu_time_sec"] - truth["zulu"]) <= 0.051:
                        check_decimals(text)
                        return truth, m
            await asyncio.sleep(0.05)
        raise AssertionError(f"no record truth with its message within {seconds} s\n{self.told()[-3000:]}")


def airborne_above(feet):
    return lambda m: m["on_ground"] is False and m["alt_agl_ft"] > feet


class FlightRecord(unittest.TestCase):
    def setUp(self):
        self.assertTrue(harness.port_is_free(), "port 49100 is taken before the test")

    def check(self, case, record, truth, skip=()):
        TABLE.append((case, truth, record))
        wrong = {k: v for k, v in differences(record, truth).items() if k not in skip}
        self.assertEqual(wrong, {}, (case, record, truth))

    def test_a_departure_and_a_cruise_with_every_case_a_tracker_misses(self):
        run = Run("--start-at", "00:01:40", "--time-factor", 10, classic=True)

        async def scenario(run, host):
            first = await run.wait(lambda m: True, 10, "a first message")
            run.first = first
            # Fuel before the engines start is the load, not a refuel.
            host.control("refuel 500")
            await run.wait(lambda m: m["engines_running"] and m["on_ground"] and m["gs_kts"] > 12.0, 60,
                           "the taxi out")
            host.control("taxi 35 4")
            await asyncio.sleep(1.5)
            host.control("reject 60")
            await run.wait(airborne_above(0.0), 90, "the take-off after the rejected one")
            # A tracker started late: it connects after the take-off.
            async with websockets.connect(EXTENDED, ping_interval=None) as late:
                run.late = [extended_message(await asyncio.wait_for(late.recv(), 10)) for _ in range(2)]
            await run.wait(airborne_above(1500.0), 30, "the climb")
            run.climb_truth, run.climb = await run.record_truth(host)
            # Short, between two messages (0.5 s apart, 5 s of flight).
            for line in ("bank 40 0.3", "pull 2.2 0.3", "pull 0.4 0.2", "bank -33.5 0.2"):
                host.control(line)
                await asyncio.sleep(0.2)
            host.control("refuel 2000")
            host.control("transfer 300")
            host.control("pause 2")
            await run.wait(lambda m: m["sim_paused"], 10, "the pause")
            await run.wait(lambda m: not m["sim_paused"], 15, "the end of the pause")
            host.control("jump 00:31:00")
            await run.wait(lambda m: m["alt_ft"] > 34000.0, 10, "the cruise after the reposition")
            host.control("compress 2 4 20")
            await asyncio.sleep(3.0)
            run.end_truth, run.end = await run.record_truth(host)

        run.play(scenario)
        told = run.told()
        self.assertIn("truth: refuel added=500.0 counted=0", told)
        self.assertIn("truth: refuel added=2000.0 counted=1", told)
        self.assertIn("truth: rejected takeoff peak_gs=60.000", told)
        [taxi] = run.truth_lines("taxi")
        self.assertAlmostEqual(taxi["gs"], 35.0, delta=0.05)
        [takeoff] = run.truth_lines("takeoff")
        # At the first message the aircraft stood at the gate: nothing yet.
        self.assertEqual({k: run.first[k] for k in TAKEOFF_KEYS}, {k: None for k in TAKEOFF_KEYS})
        self.assertEqual(run.first["repositions"], 0)
        self.assertEqual(run.first["max_g"], None)

        self.check("climb: refuel at the gate, taxi at 35 kt, rejected take-off at 60 kt, take-off",
                   run.climb, run.climb_truth)
        # The taxi's 35 kt is the record's; the rejected roll's 60 kt and the
        # take-off roll's are no taxi.
        self.assertAlmostEqual(run.climb["max_taxi_gs_kts"], 35.0, delta=0.5)
        self.assertEqual(run.climb_truth["fuel_added_kg"], 0.0)
        for key, name in (("takeoff_zulu_sec", "zulu"), ("takeoff_ias_kts", "ias"), ("takeoff_pitch_deg", "pitch"),
                          ("takeoff_lat", "lat"), ("takeoff_lon", "lon"), ("takeoff_weight_kg", "weight")):
            self.assertAlmostEqual(run.climb_truth[key], takeoff[name], delta=1e-3 * max(1.0, abs(takeoff[name])))

        self.check("cruise: bank 40 and -33.5, pulls 2.2 and 0.4 g, refuel 2000 kg, transfer, pause 2 s, "
                   "reposition, time compression 2 x 4", run.end, run.end_truth)
        truth = run.end_truth
        self.assertEqual(truth["max_bank_deg"], 40.0)
        self.assertEqual(truth["max_g"], 2.2)
        self.assertEqual(truth["min_g"], 0.4)
        self.assertEqual(truth["repositions"], 1)
        self.assertEqual(truth["fuel_added_kg"], 2000.0)
        self.assertEqual(truth["max_time_compression"], 8.0)
        self.assertAlmostEqual(truth["time_compressed_sec"], 20.0, delta=0.2)
        self.assertGreaterEqual(truth["paused_sec"], 1.9)
        # None of it showed in a message, and the record kept the take-off.
        self.assertFalse(any(abs(extended_message(t)["roll_deg"]) > 30.0 for t in run.extended))
        self.assertEqual({k: run.end[k] for k in TAKEOFF_KEYS}, {k: run.climb[k] for k in TAKEOFF_KEYS})

        # The late tracker's take-off is the one seen from the start.
        for m in run.late:
            self.assertEqual({k: m[k] for k in TAKEOFF_KEYS}, {k: run.climb[k] for k in TAKEOFF_KEYS})
            self.assertEqual(m["flight_start_zulu_sec"], run.climb["flight_start_zulu_sec"])
        TABLE.append(("tracker connected after the take-off", "the same take-off",
                      {k: run.late[0][k] for k in TAKEOFF_KEYS}))

        # The classic stream: its 40 members, the same bytes as the extended
        # one's start, none of the record.
        self.assertGreater(len(run.classic), 20)
        bodies = set()
        for text in run.classic:
            harness.check_message(text)
            self.assertNotIn("takeoff", text)
            bodies.add(text[:-1])
        shared = sum(1 for t in run.extended if t.split(',"touchdown_count":')[0] in bodies)
        self.assertGreater(shared, len(run.extended) // 2, "the classic part of the variants differs")

    def test_a_landing_a_turnaround_and_a_new_flight_each_begin_a_flight(self):
        run = Run("--start-at", TOUCHDOWN_AT - 20, "--time-factor", 10)

        async def scenario(run, host):
            await run.wait(lambda m: m["touchdown_count"] == 1 and m["touchdown_settled"], 30, "the landing")
            await run.wait(lambda m: m["on_ground"] and not m["engines_running"] and m["gs_kts"] < 0.1, 60,
                           "the engines stopped at the gate")
            run.parked_truth, run.parked = await run.record_truth(host)
            host.control("turnaround")
            await run.wait(lambda m: m["engines_running"], 20, "the engines running again")
            run.leg_truth, run.leg = await run.record_truth(host)
            host.control("newflight 00:30:00")
            await run.wait(lambda m: m["alt_ft"] > 34000.0 and m["touchdown_count"] == 0, 10, "the new flight")
            await asyncio.sleep(2.0)
            run.new_truth, run.new = await run.record_truth(host)

        run.play(scenario)
        # The first leg, flown from the approach: no take-off, the landing.
        # Its taxi speed after the rollout is the next test's.
        self.check("landing, taxi in, engines stopped", run.parked, run.parked_truth, skip=("max_taxi_gs_kts",))
        self.assertIsNone(run.parked["takeoff_zulu_sec"])
        self.assertEqual(run.parked["touchdown_count"], 1)
        # The turnaround: a new leg from its first engine start.
        [leg] = run.truth_lines("new leg")
        self.check("turnaround: engines on again after the landing", run.leg, run.leg_truth)
        self.assertEqual(run.leg_truth["flight_start_zulu_sec"], leg["flight_start_zulu"])
        self.assertGreater(run.leg["flight_start_zulu_sec"], run.parked["flight_start_zulu_sec"] + 200.0)
        self.assertEqual(run.leg["touchdown_count"], 0)
        self.assertEqual(run.leg["airborne_sec"], 0)
        self.assertIsNone(run.leg["max_g"])
        TABLE.append(("  its landing record", "count 0, nulls", run.leg["touchdown_count"]))
        # A new flight in the cruise: its start is the load's moment.
        self.check("new flight in the cruise", run.new, run.new_truth)
        self.assertLess(run.new["flight_start_zulu_sec"], run.leg["flight_start_zulu_sec"])
        self.assertIsNone(run.new["takeoff_zulu_sec"])

    # The rollout is no taxi down to 30 kt, nor the braking below it: until
    # the speed falls by less than 0.5 kt a second, the rule docs/messages.md
    # gives, which the stand-in's truth applies to its own frames (the
    # flight's rollout brakes on to 19 kt, the exit taken at 20). Without it
    # every landing would read a 30 kt taxi.
    def test_a_landings_rollout_and_its_braking_are_no_taxi(self):
        run = Run("--start-at", TOUCHDOWN_AT - 15, "--time-factor", 10)

        async def scenario(run, host):
            await run.wait(lambda m: m["touchdown_count"] == 1 and m["touchdown_settled"], 30, "the landing")
            await run.wait(lambda m: m["on_ground"] and m["gs_kts"] < 0.1, 60, "parked at the gate")
            run.truth, run.parked = await run.record_truth(host)

        run.play(scenario)
        self.assertLess(run.truth["max_taxi_gs_kts"], 29.0, "the braking's tail below 30 kt is no taxi")
        self.check("landing's rollout and its braking, then the taxi in", run.parked, run.truth)

    # A flight begun on final (as a landing practice starts) that bounces
    # 5 ft on its landing has flown no take-off, though the landing's roll
    # passed 40 kt and the lift climbed 1.5 m above the gear: the watcher
    # counts the same lift as the landing's bounce, and the record takes a
    # lift from an open landing for a take-off only once it climbs away.
    def test_a_bounce_on_the_landing_of_a_flight_begun_on_final_is_no_takeoff(self):
        run = Run("--start-at", TOUCHDOWN_AT - 8)

        async def scenario(run, host):
            host.control("bounce 600 2")
            await run.wait(lambda m: m["touchdown_count"] == 1 and m["touchdown_settled"], 30, "the landing")
            run.truth, run.landed = await run.record_truth(host)

        run.play(scenario)
        self.assertEqual(run.landed["touchdown_bounces"], 1)
        self.assertIsNone(run.truth["takeoff_zulu_sec"])
        self.check("flight begun on final, landing with a bounce of 2 s", run.landed, run.truth)

    # The distance multiplier at 16 moves the aircraft 16 times as far per
    # frame: at 24 frames a second in the cruise 150 m, and the watcher,
    # which compares the position with the one 8 frames before when high in
    # the air, must not take the 1200 m for a move by other means than
    # flying. A move on the map at the highest multipliers the simulator
    # offers (16 times 16) is still one.
    def test_the_distance_multiplier_at_24_frames_a_second_is_no_reposition(self):
        run = Run("--start-at", "00:31:00", "--fps", 24)

        async def scenario(run, host):
            await run.wait(lambda m: True, 10, "a first message")
            host.control("compress 1 16 6")
            await asyncio.sleep(8.0)
            run.truth, run.end = await run.record_truth(host)
            # A second of the wall at 16 x 16 flies 256 s of the timetable;
            # the move is forward (the tanks as the timetable has them then:
            # less fuel, no refuel) to the descent, ending before the approach.
            host.control("compress 16 16 16")
            await asyncio.sleep(0.5)
            host.control("jump 00:45:00")
            await asyncio.sleep(2.0)
            run.moved_truth, run.moved = await run.record_truth(host)

        run.play(scenario)
        self.assertEqual(run.truth["max_time_compression"], 16.0)
        self.assertEqual(run.truth["repositions"], 0)
        self.check("distance multiplier 16 in the cruise at 24 fps", run.end, run.truth)
        self.assertEqual(run.moved_truth["max_time_compression"], 256.0)
        self.assertEqual(run.moved_truth["repositions"], 1)
        self.check("a move on the map at 16 x 16 in the cruise at 24 fps", run.moved, run.moved_truth)


def print_table():
    print("\ncase | true values | reported values", file=sys.stderr)
    for case, truth, record in TABLE:
        if isinstance(truth, dict) and "frame_clock_sec" in truth:
            true = {k: truth[k] for k in RECORD_KEYS}
            told = {k: record[k] for k in RECORD_KEYS}
            print(f"{case} | {true} | {told}", file=sys.stderr)
        else:
            print(f"{case} | {truth} | {record}", file=sys.stderr)


if __name__ == "__main__":
    SIMHOST, PLUGIN = sys.argv[1], sys.argv[2]
    result = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False).result
    print_table()
    sys.exit(0 if result.wasSuccessful() else 1)
