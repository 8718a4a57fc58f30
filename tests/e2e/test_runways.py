"""Which airport and runway, and where on it: the landing's and the take-off's
runway members through the real plugin file in the stand-in, which writes
an X-Plane folder of airport files for its run (docs/standin.md, "The
scenery") and tells where its wheels truly touched.

One flight takes off from LSZH 34 and then lands four times on the
scenery's EDDL 05R (a new flight at the approach before each of the last
three): 150 m short of the custom pack's landing threshold, 60 m right of
the centreline (no runway), 3.5 m left of it, and where the flight itself
touches; and once more in X-Plane 11's layout of the files. Each is held to the stand-in's truth (distance within 5 m,
centreline within 0.5 m, the right airport and runway every time) and to a
measure of this test's own, with GeographicLib, from the position the
plugin reports and the runway rows of the files: the custom pack's 05R,
whose threshold is 150 m from the global file's. Then the same flight with
a missing X-Plane folder and with a broken one (the global file cut short,
the custom 05R's row too short) gives the plugin's log lines and null
members, and its classic messages at the gate are the good run's bytes."""
import asyncio
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import websockets
from geographiclib.geodesic import Geodesic

import harness

SIMHOST = PLUGIN = None
EXTENDED = "ws://127.0.0.1:49100/extended?client=e2e-runways"
CLASSIC = "ws://127.0.0.1:49100/?client=e2e-runways"
WGS84 = Geodesic.WGS84
# The flight lifts off at about 00:08:04 and touches down at 00:53:35
# (3215.5 s). A landing command must come before the last three minutes of
# the approach, so each landing starts a little before them.
TAKEOFF_FROM = 440
APPROACH_FROM = 3030
AT_THE_GATE = 3590
TIME_FACTOR = 30
TOUCHDOWN = ["touchdown_airport", "touchdown_runway", "touchdown_distance_m", "touchdown_centerline_m",
             "touchdown_runway_remaining_m"]
TAKEOFF = ["takeoff_airport", "takeoff_runway"]
AIRPORTS_LOG = "Vantorra: airports: "
TABLE = []  # case, truth, reported: printed for the closing note


def extended(text):
    obj = json.loads(text)
    tail = harness.PROFILE_KEYS + harness.RUNWAY_KEYS + harness.VERSION_KEYS
    assert list(obj)[-len(tail):] == tail, list(obj)
    return obj


# ---- The files, read as a landing tool would read them -------------------------------

def apt_rows(path):
    """{airport ID: [(row code, fields)]} of one apt.dat, the first definition of each ID."""
    airports, current = {}, None
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            fields = line.split()
            if number <= 2 or not fields:
                continue
            if fields[0] == "99":
                break
            if fields[0] in ("1", "16", "17"):
                current = None if fields[4] in airports else airports.setdefault(fields[4], [])
            elif current is not None:
                current.append((fields[0], fields))
    return airports


def runway_end(rows, designator):
    """The end landed (taken off) towards by that designator, from a row 100:
    its end, its displaced threshold, the far end."""
    for code, f in rows:
        if code != "100":
            continue
        for near, far in ((8, 17), (17, 8)):
            if f[near] == designator:
                return (float(f[near + 1]), float(f[near + 2])), float(f[near + 3]), (float(f[far + 1]), float(f[far + 2]))
    raise AssertionError(f"no runway end {designator}")


def place(lat, lon, end, displaced, far):
    """Distance from the landing threshold, offset right of the centreline and
    the rest to the far end, on WGS-84 (GeographicLib's geodesics)."""
    heading = WGS84.Inverse(end[0], end[1], far[0], far[1])["azi1"]
    t = WGS84.Direct(end[0], end[1], heading, displaced)
    centreline = WGS84.Inverse(t["lat2"], t["lon2"], far[0], far[1])
    to = WGS84.Inverse(t["lat2"], t["lon2"], lat, lon)
    angle = math.radians(to["azi1"] - centreline["azi1"])
    distance = to["s12"] * math.cos(angle)
    return distance, to["s12"] * math.sin(angle), centreline["s12"] - distance


class Flight:
    """A stand-in whose flight takes off and lands as asked, with an
    extended client throughout; what it told, and the plugin's log."""

    def __init__(self, *options, takeoff_known=True):
        self.options = [str(o) for o in options]
        self.takeoff_known = takeoff_known
        self.messages = []
        self.notes = tempfile.NamedTemporaryFile()
        self.folder = None
        self.log = []
        self.classic_at_gate = []

    def told(self):
        with open(self.notes.name, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def truths(self, kind):
        """Each truth line of the kind as a dict: numbers as floats, words as text."""
        out = []
        for line in re.findall(r"truth: " + kind + r" [^\n]*", self.told()):
            values = {}
            for key, value in re.findall(r"(\w+)=(\S+)", line):
                try:
                    values[key] = float(value) if key not in ("airport", "runway") else value
                except ValueError:
                    values[key] = value
                if value == "null":
                    values[key] = None
            out.append(values)
        return out

    def latest(self):
        return extended(self.messages[-1])

    async def wait(self, predicate, seconds, what):
        deadline = asyncio.get_running_loop().time() + seconds
        while asyncio.get_running_loop().time() < deadline:
            if self.messages and predicate(self.latest()):
                return self.latest()
            await asyncio.sleep(0.05)
        raise AssertionError(f"{what}: not within {seconds} s; last {self.messages[-1:]}\n{self.told()[-3000:]}")

    async def settled(self, count):
        """The landing's record as it stays: settled, and two messages later."""
        await self.wait(lambda m: m["touchdown_count"] == count and m["touchdown_settled"] is True, 40,
                        f"landing {count}, settled")
        seen = len(self.messages)
        await self.wait(lambda m: len(self.messages) >= seen + 2, 10, "two more messages")
        return self.latest()

    def fly(self, landings):
        """Takes off, then lands once for each of `landings` (a land command or
        None): the first in the same flight, each later one after a new
        flight at the approach. Returns the take-off message and one per landing."""
        with harness.simhost(SIMHOST, PLUGIN, "--start-at", str(TAKEOFF_FROM), "--time-factor", str(TIME_FACTOR),
                             *self.options, control=True, notes=self.notes) as host:
            async def main():
                async with websockets.connect(EXTENDED, ping_interval=None, max_queue=None) as ws:
                    async def pump():
                        async for text in ws:
                            self.messages.append(text)
                    reader = asyncio.create_task(pump())
                    try:
                        await self.wait(lambda m: m["on_ground"] is False, 30, "the lift-off")
                        told = re.search(r"the X-Plane folder is (.*?)(?: \(|$)", self.told(), re.M)
                        self.folder = told.group(1)
                        await self.wait(lambda m: m["alt_agl_ft"] > 500.0, 20, "the climb")
                        if self.takeoff_known:
                            # Resolved at the lift-off, or once the index is ready.
                            await self.wait(lambda m: m["takeoff_runway"] is not None, 20, "the take-off's runway")
                        takeoff = self.latest()
                        landed = []
                        for i, aim in enumerate(landings):
                            if i == 0:
                                if aim:
                                    host.control(aim)
                                host.control(f"jump {APPROACH_FROM}")
                            else:
                                # On the same frame: a moment later the
                                # approach is too far on for a land command.
                                host.control(f"newflight {APPROACH_FROM}")
                                if aim:
                                    host.control(aim)
                                await self.wait(lambda m: m["touchdown_count"] == 0, 10, "the new flight")
                            landed.append(await self.settled(1))
                        host.control(f"jump {AT_THE_GATE}")
                        async with websockets.connect(CLASSIC, ping_interval=None, max_queue=None) as classic:
                            frames = [await asyncio.wait_for(classic.recv(), 20) for _ in range(6)]
                        self.classic_at_gate = frames[2:]  # the jump's first messages may still be on the way
                        return takeoff, landed
                    finally:
                        reader.cancel()
            result = asyncio.run(main())
            code, self.log = host.stop()
        assert code == 0, self.log
        return result


class Runways(unittest.TestCase):
    good_classic = None

    def setUp(self):
        self.assertTrue(harness.port_is_free(), "port 49100 is taken before the test")

    def held_to_the_truth(self, case, message, truth, files):
        """The touchdown members against the stand-in's truth and against
        GeographicLib's measure from the plugin's own position."""
        reported = {k: message[k] for k in TOUCHDOWN}
        TABLE.append((case, truth, reported))
        if truth["airport"] is None:
            self.assertEqual(reported, {k: None for k in TOUCHDOWN}, case)
            return
        self.assertEqual(message["touchdown_airport"], truth["airport"], case)
        self.assertEqual(message["touchdown_runway"], truth["runway"], case)
        self.assertLessEqual(abs(message["touchdown_distance_m"] - truth["distance"]), 5.0, (case, reported, truth))
        self.assertLessEqual(abs(message["touchdown_centerline_m"] - truth["centerline"]), 0.5, (case, reported, truth))
        self.assertLessEqual(abs(message["touchdown_runway_remaining_m"] - truth["remaining"]), 5.0,
                             (case, reported, truth))
        # The stand-in's Vincenty and GeographicLib agree on its own contact.
        custom, global_ = files
        end, displaced, far = runway_end(custom["EDDL"], truth["runway"])
        mine = place(truth["lat"], truth["lon"], end, displaced, far)
        for name, value in zip(("distance", "centerline", "remaining"), mine):
            self.assertAlmostEqual(value, truth[name], delta=0.01, msg=(case, name, mine, truth))
        # The plugin's members from the position it reports (6 decimals, some
        # 5 cm), measured from the custom pack's row; the global file's
        # threshold is 150 m from it.
        ours = place(message["touchdown_lat"], message["touchdown_lon"], end, displaced, far)
        self.assertLessEqual(abs(message["touchdown_distance_m"] - ours[0]), 0.6, (case, reported, ours))
        self.assertLessEqual(abs(message["touchdown_centerline_m"] - ours[1]), 0.2, (case, reported, ours))
        self.assertLessEqual(abs(message["touchdown_runway_remaining_m"] - ours[2]), 0.6, (case, reported, ours))
        g_end, g_displaced, g_far = runway_end(global_["EDDL"], truth["runway"])
        theirs = place(message["touchdown_lat"], message["touchdown_lon"], g_end, g_displaced, g_far)
        self.assertGreater(abs(theirs[0] - message["touchdown_distance_m"]), 140.0, (case, theirs, reported))

    def test_a_take_off_and_four_landings_on_the_scenerys_runways(self):
        flight = Flight()
        takeoff, landings = flight.fly(["land short 150", "land right 60", "land left 3.5", None])
        folder = flight.folder
        custom = apt_rows(os.path.join(folder, "Custom Scenery", "Vantorra EDDL moved thresholds", "Earth nav data",
                                       "apt.dat")) if os.path.isdir(folder) else None
        self.assertIsNone(custom, "the stand-in's scenery folder outlives its run")

        # The files as the stand-in writes them, written again for this test to read.
        with tempfile.TemporaryDirectory(prefix="vantorra-runways-") as tmp:
            subprocess.run([SIMHOST, "--write-scenery", tmp], check=True, timeout=60)
            custom = apt_rows(os.path.join(tmp, "Custom Scenery", "Vantorra EDDL moved thresholds", "Earth nav data",
                                           "apt.dat"))
            global_ = apt_rows(os.path.join(tmp, "Global Scenery", "Global Airports", "Earth nav data", "apt.dat"))

        [told_takeoff] = flight.truths("takeoff")
        TABLE.append(("take-off", told_takeoff, {k: takeoff[k] for k in TAKEOFF}))
        self.assertEqual((told_takeoff["airport"], told_takeoff["runway"]), ("LSZH", "34"))
        self.assertEqual((takeoff["takeoff_airport"], takeoff["takeoff_runway"]), ("LSZH", "34"))
        end, _, far = runway_end(global_["LSZH"], "34")
        lift = place(takeoff["takeoff_lat"], takeoff["takeoff_lon"], end, 0.0, far)
        self.assertLess(abs(lift[1]), 30.0 + 10.0, lift)  # on it, by this test's own measure

        truths = flight.truths("landing")
        self.assertEqual(len(truths), 4, flight.told()[-3000:])
        cases = ("150 m short of the threshold", "60 m right of the centreline", "3.5 m left of the centreline",
                 "the flight's own touchdown")
        for case, message, truth in zip(cases, landings, truths):
            with self.subTest(case):
                self.assertEqual(message["touchdown_count"], 1)
                self.held_to_the_truth(case, message, truth, (custom, global_))
        self.assertAlmostEqual(truths[0]["distance"], -150.0, delta=0.01)
        self.assertAlmostEqual(truths[2]["centerline"], -3.5, delta=0.001)
        self.assertIsNone(truths[1]["airport"])
        # The take-off stays the flight's until a new flight forgets it.
        self.assertEqual((landings[0]["takeoff_airport"], landings[0]["takeoff_runway"]), ("LSZH", "34"))
        for message in landings[1:]:
            self.assertEqual({k: message[k] for k in TAKEOFF}, {k: None for k in TAKEOFF})
        self.assertEqual([line for line in flight.log if line.startswith(AIRPORTS_LOG)], [], flight.log)
        Runways.good_classic = flight.classic_at_gate

    def test_b_x_plane_11s_layout_reads_the_default_file_last(self):
        # LSZH is only in the default file there, read after the global
        # airports' pack; its stale EDDL loses to the custom pack's.
        flight = Flight("--scenery-layout", "11")
        takeoff, [landing] = flight.fly([None])
        [truth] = flight.truths("landing")
        self.assertEqual((takeoff["takeoff_airport"], takeoff["takeoff_runway"]), ("LSZH", "34"))
        self.assertEqual((truth["airport"], truth["runway"]), ("EDDL", "05R"))
        self.assertEqual(landing["touchdown_runway"], "05R")
        self.assertLessEqual(abs(landing["touchdown_distance_m"] - truth["distance"]), 5.0, (landing, truth))
        self.assertLessEqual(abs(landing["touchdown_centerline_m"] - truth["centerline"]), 0.5, (landing, truth))
        TABLE.append(("X-Plane 11's layout: the flight's own touchdown", truth, {k: landing[k] for k in TOUCHDOWN}))
        self.assertEqual([line for line in flight.log if line.startswith(AIRPORTS_LOG)], [], flight.log)

    def test_c_a_missing_or_broken_folder_costs_its_log_lines_and_nothing_else(self):
        with tempfile.TemporaryDirectory(prefix="vantorra-runways-") as tmp:
            missing = os.path.join(tmp, "no X-Plane here")
            broken = os.path.join(tmp, "X-Plane 12")
            subprocess.run([SIMHOST, "--write-scenery", broken], check=True, timeout=60)
            # The global file cut short after LSZH's first two rows (no runway,
            # no row 99); the custom 05R's row cut to too few fields.
            global_path = os.path.join(broken, "Global Scenery", "Global Airports", "Earth nav data", "apt.dat")
            with open(global_path, encoding="utf-8") as f:
                lines = f.read().split("\n")
            cut = lines.index("1302 icao_code LSZH") + 1
            with open(global_path, "w", encoding="utf-8") as f:
                f.write("\n".join(lines[:cut]) + "\n")
            custom_path = os.path.join(broken, "Custom Scenery", "Vantorra EDDL moved thresholds", "Earth nav data",
                                       "apt.dat")
            with open(custom_path, encoding="utf-8") as f:
                lines = f.read().split("\n")
            row = next(i for i, line in enumerate(lines) if " 05R " in line)
            lines[row] = " ".join(lines[row].split()[:12])
            with open(custom_path, "w", encoding="utf-8") as f:
                f.write("\n".join(lines))
            expected = {
                missing: [f"{AIRPORTS_LOG}X-Plane folder not found: {missing}/"],
                broken: [f"{AIRPORTS_LOG}{broken}/Custom Scenery/Vantorra EDDL moved thresholds/Earth nav data/"
                         f"apt.dat: line {row + 1}: too few fields",
                         f"{AIRPORTS_LOG}{broken}/Global Scenery/Global Airports/Earth nav data/apt.dat: line {cut}: "
                         "no row 99: the file ends early"],
            }
            classic = {}
            for folder in (missing, broken):
                with self.subTest(folder=os.path.basename(folder)):
                    flight = Flight("--scenery", folder, takeoff_known=False)
                    takeoff, [landing] = flight.fly([None])
                    self.assertEqual(flight.folder, folder)
                    self.assertEqual([line for line in flight.log if line.startswith(AIRPORTS_LOG)],
                                     expected[folder], flight.log)
                    [truth] = flight.truths("landing")
                    TABLE.append((f"{os.path.basename(folder)}: landing", "null (the files lack it)",
                                  {k: landing[k] for k in TOUCHDOWN}))
                    self.assertEqual(truth["runway"], "05R")  # where the wheels truly touched
                    self.assertEqual(landing["touchdown_count"], 1)
                    self.assertEqual({k: landing[k] for k in TOUCHDOWN + TAKEOFF},
                                     {k: None for k in TOUCHDOWN + TAKEOFF}, landing)
                    self.assertEqual({k: takeoff[k] for k in TAKEOFF}, {k: None for k in TAKEOFF})
                    # The landing record itself is there as ever.
                    self.assertIsNotNone(landing["touchdown_fpm"])
                    self.assertIn(harness.STARTED, flight.log)
                    classic[folder] = flight.classic_at_gate
            # Parked at the gate the classic stream stands still: the same
            # bytes as each other's and, when it ran, as the good scenery's.
            for folder, frames in classic.items():
                self.assertEqual(len(set(frames)), 1, frames)
                self.assertEqual(list(json.loads(frames[0])), harness.KEYS)
                self.assertEqual(frames, classic[missing])
            if Runways.good_classic is not None:
                self.assertEqual(classic[missing], Runways.good_classic)

    @classmethod
    def tearDownClass(cls):
        def short(values):
            if not isinstance(values, dict):
                return values
            return " ".join(f"{k.replace('touchdown_', '').replace('takeoff_', '')}={v}" for k, v in values.items()
                            if k in ("airport", "runway", "distance", "centerline", "remaining") or
                            k.startswith(("touchdown_", "takeoff_")))
        for case, truth, reported in TABLE:
            print(f"  {case}: truth {short(truth)}; reported {short(reported)}", file=sys.stderr)


if __name__ == "__main__":
    SIMHOST, PLUGIN = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
