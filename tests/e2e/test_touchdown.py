"""The landing record through the real plugin in the stand-in, as an ACARS
client that grades landings sees it on the extended stream, held against the
truth the stand-in tells of its own flight (the contact's values, wherever the
frames fell): the built-in flight's landing at time factors 1, 10 and 60, on
sloped runways at 20 and 144 frames a second, with a pause in the flare and a
skip, a crosswind approach crabbed across north, gear chatter on the
rollout, and the cases that must give no landing (a replay, a crash, a
reposition from the air onto the ground, a taxi wheel lift) or start the
count again (a new flight). A classic client beside it sees none of this.
The contact's rate at 10 to 240 frames a second is test_touchdown_rates.py's."""
import asyncio
import json
import re
import subprocess
import sys
import unittest

import harness

SIMHOST = PLUGIN = None
CLASSIC = "ws://127.0.0.1:49100"
EXTENDED = "ws://127.0.0.1:49100/extended?client=e2e"
TOUCHDOWN_KEYS = [
    "touchdown_count", "touchdown_fpm", "touchdown_g", "touchdown_ias_kts", "touchdown_gs_kts",
    "touchdown_pitch_deg", "touchdown_roll_deg", "touchdown_crab_deg", "touchdown_heading",
    "touchdown_lat", "touchdown_lon", "touchdown_bounces", "touchdown_zulu_sec", "touchdown_settled",
]
# The flight touches down at 00:53:35 of script time (3215.5 s). Started this
# many seconds of flight before it, a run spends about 7 s of wall time on the
# approach at any time factor.
TOUCHDOWN_AT = 3215.5
TABLE = []  # case, true values, reported values: printed for the closing note


def extended_message(text):
    """The members the extended stream carries, the landing's after the 40
    (members that later issues add after these are not this test's)."""
    obj = json.loads(text)
    assert list(obj.keys()) == harness.KEYS + TOUCHDOWN_KEYS + harness.OPERATIONS_KEYS + harness.RECORD_KEYS + harness.PROFILE_KEYS + harness.RUNWAY_KEYS + harness.VERSION_KEYS, \
        list(obj.keys())
    return obj


class Run(harness.StreamRun):
    """A stand-in with control input, an extended client and optionally a
    classic one, read side by side; and what the stand-in told."""

    def __init__(self, *options, classic=False):
        super().__init__(SIMHOST, PLUGIN, EXTENDED, CLASSIC, *options, classic=classic, message=extended_message)

    def truths(self, kind):
        """The truth lines of a kind (landing, bounce), each as a dict of numbers."""
        out = []
        for line in re.findall(r"truth: " + kind + r"[^\n]*", self.told()):
            out.append({k: float(v) for k, v in re.findall(r"(\w+)=(-?[\d.]+)", line)})
        return out


def touch_at(*options):
    """The script second at which the stand-in's flight touches down with
    these arrival options, as it tells it."""
    out = subprocess.run([SIMHOST, "--plugin", PLUGIN, *harness.xplane_option(), *map(str, options), "--frames", "1"],
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         timeout=60).stderr.decode("utf-8", "replace")
    return float(re.search(r"the touch at ([\d.]+) s", out).group(1))


def landed(count=1):
    return lambda m: m["touchdown_count"] == count and m["touchdown_settled"] is True


def none_yet(m):
    return m["touchdown_count"] == 0 and all(m[k] is None for k in TOUCHDOWN_KEYS[1:])


class Touchdown(unittest.TestCase):
    def setUp(self):
        self.assertTrue(harness.port_is_free(), "port 49100 is taken before the test")

    def check_against_truth(self, case, record, truth, fpm_bound=5.0, bounces=0, check_g=True):
        TABLE.append((case, truth, record))
        self.assertEqual(record["touchdown_count"], 1, record)
        self.assertEqual(record["touchdown_bounces"], bounces, record)
        self.assertTrue(record["touchdown_settled"], record)
        self.assertLessEqual(abs(record["touchdown_fpm"] - truth["fpm"]), fpm_bound, (record, truth))
        if check_g:
            self.assertLessEqual(abs(record["touchdown_g"] - truth["g"]), 0.05, (record, truth))
        self.assertLessEqual(abs(record["touchdown_ias_kts"] - truth["ias"]), 0.5, (record, truth))
        self.assertLessEqual(abs(record["touchdown_gs_kts"] - truth["gs"]), 0.5, (record, truth))
        self.assertLessEqual(abs(record["touchdown_pitch_deg"] - truth["pitch"]), 0.1, (record, truth))
        self.assertLessEqual(abs(record["touchdown_roll_deg"] - truth["roll"]), 0.1, (record, truth))
        self.assertLessEqual(abs(record["touchdown_crab_deg"] - truth["crab"]), 0.1, (record, truth))
        self.assertLessEqual(abs(record["touchdown_heading"] - truth["heading"]), 0.1, (record, truth))
        # A frame at 144 kt is at most 3.5 m of ground at 20 fps.
        self.assertLessEqual(abs(record["touchdown_lat"] - truth["lat"]), 4e-5, (record, truth))
        self.assertLessEqual(abs(record["touchdown_lon"] - truth["lon"]), 6e-5, (record, truth))
        # The contact frame's clock, a frame after the contact at most; the
        # float dataref holds a time of day to about 4 ms.
        self.assertLessEqual(abs(record["touchdown_zulu_sec"] - truth["zulu"]), 0.1, (record, truth))

    def test_the_flights_landing_reads_the_truth_at_every_time_factor(self):
        for factor in (1, 10, 60):
            with self.subTest(time_factor=factor):
                run = Run("--start-at", TOUCHDOWN_AT - 7 * factor, "--time-factor", factor, classic=factor == 1)

                async def scenario(run, host):
                    await run.wait(landed(), 20 + 3 / factor, "the landing, settled")

                run.play(scenario)
                [truth] = run.truths("landing")
                self.check_against_truth(f"built-in flight, time factor {factor}", run.latest(), truth)
                # The earth-relative rate of the last airborne frame is no
                # longer what the record says: on a level runway they agree.
                self.assertAlmostEqual(truth["fpm"], truth["earth_fpm"], delta=0.1)
                first = extended_message(run.extended[0])
                self.assertTrue(none_yet(first), first)
                if factor == 1:
                    # The classic client got its 40 members throughout, with the
                    # same classic bytes as the extended stream's.
                    self.assertGreater(len(run.classic), 10)
                    bodies = set()
                    for text in run.classic:
                        harness.check_message(text)
                        bodies.add(text[:-1])
                    shared = sum(1 for t in run.extended if t.split(',"touchdown_count":')[0] in bodies)
                    self.assertGreater(shared, len(run.extended) // 2, "the classic part of the variants differs")

    def test_sloped_runways_at_20_and_144_frames_a_second(self):
        for slope, fps, bound in ((1.0, 20, 10.0), (-1.0, 144, 5.0)):
            with self.subTest(slope=slope, fps=fps):
                run = Run("--start-at", TOUCHDOWN_AT - 60, "--time-factor", 10, "--fps", fps,
                          "--runway-slope", slope)

                async def scenario(run, host):
                    await run.wait(landed(), 30, "the landing, settled")

                run.play(scenario)
                [truth] = run.truths("landing")
                self.check_against_truth(f"runway {slope:+.0f} %, {fps} fps, time factor 10", run.latest(), truth,
                                         fpm_bound=bound)
                # The slope is what the earth-relative rate gets wrong: about
                # 1 % of the ground speed, some 140 fpm.
                self.assertGreater(abs(truth["fpm"] - truth["earth_fpm"]), 100.0, truth)

    def test_a_pause_in_the_flare_a_skip_then_a_replay_and_a_new_flight(self):
        run = Run("--start-at", TOUCHDOWN_AT - 8)

        async def scenario(run, host):
            host.control("bounce 90 0.25")  # touches again 0.3 s after the first contact
            await run.wait(lambda m: m["alt_agl_ft"] < 25.0, 15, "the flare")
            host.control("pause 2")
            await asyncio.sleep(1.0)
            self.assertEqual(run.latest()["touchdown_count"], 0, "nothing in the pause")
            self.assertTrue(run.latest()["sim_paused"])
            await run.wait(landed(), 15, "the landing after the pause, settled")
            run.after_landing = run.latest()
            # A replay of the landing: nothing new is counted, nothing changes.
            host.control("replay 8")
            await asyncio.sleep(9.0)
            run.after_replay = run.latest()
            # A wheel lift on the rollout, after the landing settled.
            host.control("lift 0.1")
            await asyncio.sleep(1.0)
            run.after_lift = run.latest()
            host.control("newflight")
            await run.wait(none_yet, 3, "the count back at 0 on a new flight")
            run.new_flight = run.latest()

        run.play(scenario)
        [truth, *replayed] = run.truths("landing")
        self.assertEqual(replayed, [], "the stand-in tells no truth for the replay's landing")
        [bounce] = run.truths("bounce")
        # The skip lifts the gear before the flight's own jolt peaks, so the
        # flight's peak is not the truth here; the skip's return jolt is felt.
        self.check_against_truth("pause in the flare, then a skip of 0.25 s", run.after_landing, truth, bounces=1,
                                 check_g=False)
        self.assertGreater(run.after_landing["touchdown_g"], 1.1)
        TABLE.append(("  its skip (not a landing)", bounce, {"touchdown_bounces": run.after_landing["touchdown_bounces"]}))
        for when in ("after_replay", "after_lift"):
            record = getattr(run, when)
            self.assertEqual({k: record[k] for k in TOUCHDOWN_KEYS}, {k: run.after_landing[k] for k in TOUCHDOWN_KEYS},
                             when)
        self.assertIn("replay over", run.told())
        TABLE.append(("replay of that landing", "no landing", run.after_replay["touchdown_count"]))
        TABLE.append(("wheel lift on the rollout", "no landing", run.after_lift["touchdown_count"]))
        TABLE.append(("new flight", "count 0, nulls", run.new_flight["touchdown_count"]))

    def test_a_crosswind_landing_crabbed_across_north_reads_the_crab_against_the_ground_track(self):
        # hpath is the path against the air, the heading itself in a crab
        # flown without sideslip: only the ground track gives the crab.
        for runway, wind in ((358, 12), (2, -12), (52, 15)):
            with self.subTest(runway=runway, crosswind=wind):
                options = ("--arrival-runway", runway, "--crosswind", wind)
                at = touch_at(*options)
                run = Run(*options, "--start-at", at - 35, "--time-factor", 5)

                async def scenario(run, host):
                    await run.wait(landed(), 30, "the crosswind landing, settled")

                run.play(scenario)
                [truth] = run.truths("landing")
                self.check_against_truth(f"runway bearing {runway}, crosswind {wind:+d} kt, time factor 5",
                                         run.latest(), truth)
                self.assertGreater(abs(truth["crab"]), 4.0, truth)
                self.assertEqual(truth["crab"] > 0, wind > 0, truth)
                if runway != 52:
                    # Heading and track on either side of north.
                    self.assertNotEqual(truth["heading"] < 180, truth["track"] < 180, truth)

    def test_gear_chatter_on_the_rollout_is_no_bounce_at_any_frame_rate(self):
        for fps, bound in ((10, 15.0), (60, 5.0), (240, 5.0)):
            with self.subTest(fps=fps):
                run = Run("--start-at", TOUCHDOWN_AT - 35, "--time-factor", 5, "--fps", fps)

                async def scenario(run, host):
                    host.control("chatter 12")
                    await run.wait(lambda m: m["touchdown_count"] == 1, 30, "the landing")
                    await run.wait(lambda m: m["touchdown_settled"] is True, 30, "the landing, settled")

                run.play(scenario)
                [truth] = run.truths("landing")
                [chatter] = run.truths("chatter")
                self.assertEqual(chatter["flickers"], 12)
                record = run.latest()
                TABLE.append((f"  chatter on the rollout, {fps} fps", "12 flickers, 0 bounces",
                              {"touchdown_bounces": record["touchdown_bounces"]}))
                self.assertEqual(record["touchdown_bounces"], 0, record)
                self.assertEqual(record["touchdown_count"], 1, record)
                self.assertLessEqual(abs(record["touchdown_fpm"] - truth["fpm"]), bound, (record, truth))

    def test_a_crash_a_reposition_and_a_taxi_hop_are_no_landings(self):
        run = Run("--start-at", TOUCHDOWN_AT - 300, "--time-factor", 20)

        async def scenario(run, host):
            # Armed on the approach, then crashed: no landing, however long.
            await run.wait(lambda m: m["alt_agl_ft"] < 1500.0, 25, "the approach")
            host.control("crash")
            await asyncio.sleep(2.0)
            run.after_crash = run.latest()
            # Flown again from the approach after a new flight, moved onto the
            # taxiway from 1000 ft with no message: still no landing.
            host.control(f"newflight {TOUCHDOWN_AT - 120}")
            await run.wait(lambda m: 300.0 < m["alt_agl_ft"] < 1000.0, 10, "the approach again")
            host.control(f"jump {TOUCHDOWN_AT + 120}")
            await asyncio.sleep(1.0)
            # A hop on the taxiway: it never climbed past 50 ft.
            host.control("lift 0.5")
            await asyncio.sleep(1.5)
            run.after_jump = run.latest()
            # Back in the air by the map, it arms again and lands.
            host.control(f"jump {TOUCHDOWN_AT - 60}")
            await run.wait(landed(), 15, "the landing after the jumps")

        run.play(scenario)
        self.assertEqual(run.after_crash["touchdown_count"], 0, run.after_crash)
        self.assertTrue(run.after_crash["on_ground"], run.after_crash)
        self.assertEqual(run.after_jump["touchdown_count"], 0, run.after_jump)
        self.assertTrue(run.after_jump["on_ground"], run.after_jump)
        truths = run.truths("landing")
        self.check_against_truth("after a crash, a new flight and jumps, time factor 20", run.latest(), truths[-1])
        TABLE.append(("crash on the approach", "no landing", run.after_crash["touchdown_count"]))
        TABLE.append(("reposition from 1000 ft onto the taxiway, then a hop", "no landing",
                      run.after_jump["touchdown_count"]))


def print_table():
    print("\ncase | true values | reported values", file=sys.stderr)
    for case, truth, record in TABLE:
        if isinstance(record, dict) and "touchdown_fpm" in record:
            told = {k: record[k] for k in TOUCHDOWN_KEYS}
            print(f"{case} | {truth} | {told}", file=sys.stderr)
        else:
            print(f"{case} | {truth} | {record}", file=sys.stderr)


if __name__ == "__main__":
    SIMHOST, PLUGIN = sys.argv[1], sys.argv[2]
    result = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False).result
    print_table()
    sys.exit(0 if result.wasSuccessful() else 1)
