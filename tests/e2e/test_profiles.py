"""Aircraft profiles through the real plugin file in the stand-in program,
held to the truth the stand-in keeps of its crew's switches: for the Zibo
737-800, the ToLiss A320neo and the default aircraft, every flight-operations
member at every phase of the flight, although the add-on's datarefs come
only after the aircraft has loaded; a user's file beside the shipped one
that replaces a shipped profile; a broken user's file, which costs its log
lines and nothing else; and the classic stream, byte for byte as it is
without any profile.

The aircraft is the test command's (SIMHOST_AIRCRAFT: zibo, toliss-a20n,
default); the file cases fly the Zibo. With PROFILES_TABLE=FILE the flight's
phase-by-member table (truth against reported) is written to FILE."""
import asyncio
import json
import os
import re
import shutil
import sys
import tempfile
import unittest

import websockets

import harness

SIMHOST = PLUGIN = None
EXTENDED = "ws://127.0.0.1:49100/extended?client=e2e-profiles"
CLASSIC = "ws://127.0.0.1:49100/?client=e2e-profiles"
AIRCRAFT = os.environ.get("SIMHOST_AIRCRAFT", "zibo")
PROFILE = {"zibo": "Zibo 737-800", "toliss-a20n": "ToLiss A320neo", "default": None}
NO_PROFILE_LINE = "Vantorra: no aircraft profile matched; X-Plane's own datarefs"

MEMBERS = ["beacon_light", "landing_lights", "nav_lights", "strobe_lights", "taxi_light",
           "autopilot_on", "autothrottle_on", "transponder_mode", "doors_open"]
PHASES = ["parked", "boarding", "engine_start", "taxi_out", "takeoff_roll", "rotation", "climb",
          "cruise", "descent", "approach", "rollout", "taxi_in", "parking", "shutdown",
          "deboarding", "arrived"]

# Script seconds the flight is moved to, each for a few messages: every phase,
# and in each the moments its switches change (docs/standin.md's timetable).
MOMENTS = [60, 118, 150, 205, 212, 300, 460, 485, 493, 600, 1300, 1500, 1545, 1700, 2000,
           2700, 2900, 3197, 3222, 3302, 3432, 3451, 3454, 3487, 3492, 3497, 3572]
# The plugin binds at most 8 datarefs a tick, two ticks a second: by then
# the add-on's are all bound.
BOUND_AFTER_SEC = 1.5

TRUTH = re.compile(r"simhost: truth: operations zulu=(\S+) phase=(\S+) addon_sec=(\S+) (.*)$")


def truths(notes_path):
    """The stand-in's truth lines, each as (zulu, phase, seconds since the
    add-on registered or None, {member: value})."""
    out = []
    with open(notes_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = TRUTH.match(line.rstrip("\n"))
            if not m:
                continue
            members = {}
            for pair in m.group(4).split():
                key, value = pair.split("=", 1)
                members[key] = {"true": True, "false": False}.get(value, value)
            since = None if m.group(3) == "none" else float(m.group(3))
            out.append((float(m.group(1)), m.group(2), since, members))
    return out


def paired(messages, told):
    """Each message with the truth of the frame that built it: the one
    whose clock the message's zulu_time_sec shows (one decimal). A pause
    shows one clock on many frames, all with one truth."""
    pairs = []
    for msg in messages:
        near = [t for t in told if abs(t[0] - msg["zulu_time_sec"]) <= 0.0501]
        assert near, f"no truth for the message at {msg['zulu_time_sec']}"
        assert all(t[3] == near[0][3] and t[1] == near[0][1] for t in near), near
        pairs.append((msg, near[-1]))
    return pairs


def plugin_copy(tmp, user_text=None, shipped=True):
    """The plugin folder copied into tmp, with a user's file of that text,
    or without the shipped file; returns the copy's plugin file."""
    folder = os.path.dirname(os.path.dirname(PLUGIN))
    copy = os.path.join(tmp, "VantorraBridge")
    shutil.copytree(folder, copy)
    if not shipped:
        os.remove(os.path.join(copy, "aircraft-profiles.txt"))
    if user_text is not None:
        with open(os.path.join(copy, "aircraft-profiles-user.txt"), "wb") as f:
            f.write(user_text if isinstance(user_text, bytes) else user_text.encode("utf-8"))
    return os.path.join(copy, os.path.relpath(PLUGIN, folder))


def xplane_under_zibo(truth, phase):
    """The members as X-Plane's own datarefs show them under the Zibo (what a
    member reads without its profile's rule): the beacon, nav and strobe
    lights and the autopilot follow, and so do the landing lights, which the
    Zibo writes into landing_lights_switch[0..3] (the array the plugin reads,
    not the first light alone); the taxi light, the autothrottle and the
    doors stay off, and the transponder's knob is written 1 for STBY and 2
    for ALT ON (12's "on")."""
    shown = dict(truth)
    shown.update(taxi_light=False, autothrottle_on=False, doors_open=False)
    shown["transponder_mode"] = {"standby": "standby", "test": "alt"}.get(truth["transponder_mode"], "on")
    return shown


def fly(plugin, moments, notes_path, aircraft=AIRCRAFT, newflight=True):
    """Flies the flight through the moments with a client on the extended
    stream; returns its messages, the truth lines and the plugin's log."""
    with open(notes_path, "wb") as notes, \
            harness.simhost(SIMHOST, plugin, "--aircraft", aircraft, "--tell-operations",
                            control=True, notes=notes) as host:
        async def scenario():
            got = []
            async with websockets.connect(EXTENDED, ping_interval=None, max_queue=None) as ws:
                async def read(count):
                    for _ in range(count):
                        got.append(json.loads(await asyncio.wait_for(ws.recv(), 20)))
                # At the gate until well past the add-on's registration, 3 s after the load.
                await read(12)
                for t in moments:
                    host.control(f"jump {t}")
                    await read(4)
                if newflight:
                    # A new load of the same aircraft, in the cruise: a clock none of the
                    # jumps has shown.
                    host.control("newflight 00:30:00")
                    await read(6)
            return got
        messages = asyncio.run(scenario())
        code, log = host.stop()
    assert code == 0, log
    return messages, truths(notes_path), log


class Profiles(unittest.TestCase):
    def setUp(self):
        self.assertTrue(harness.port_is_free(), "port 49100 is taken before the test")
        self.tmp = tempfile.mkdtemp(prefix="vantorra-profiles-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def check_flight(self, pairs, expected, name):
        """Every message once the add-on's datarefs are bound: each member as
        expected from its truth, and aircraft_profile naming the profile.
        Returns the table of phases by members."""
        table = {}
        wrong = []
        for msg, (zulu, phase, since, truth) in pairs:
            if name is not None and (since is None or since < BOUND_AFTER_SEC):
                continue
            want = expected(truth, phase)
            self.assertEqual(list(msg)[-1 - len(harness.RUNWAY_KEYS + harness.VERSION_KEYS)], "aircraft_profile")
            self.assertEqual(msg["aircraft_profile"], name, msg)
            for member in MEMBERS:
                table.setdefault(phase, {}).setdefault(member, set()).add((want[member], msg[member]))
                if msg[member] != want[member]:
                    wrong.append((phase, zulu, member, want[member], msg[member]))
        self.assertEqual(wrong, [], "phase, zulu, member, truth, reported")
        return table

    def test_every_member_at_every_phase_against_the_crews_truth(self):
        messages, told, log = fly(PLUGIN, MOMENTS, os.path.join(self.tmp, "notes"))
        name = PROFILE[AIRCRAFT]
        pairs = paired(messages, told)
        table = self.check_flight(pairs, lambda truth, phase: truth, name)
        self.assertEqual(sorted(table, key=PHASES.index), PHASES)
        # The flight works every switch both ways, and the transponder to more than one word.
        for member in MEMBERS:
            seen = {want for cell in (table[p].get(member, set()) for p in table) for want, _ in cell}
            self.assertGreater(len(seen), 1, member)
        if name is None:
            self.assertEqual(log.count(NO_PROFILE_LINE), 2, log)  # the start and the new flight
            self.assertTrue(all(m["aircraft_profile"] is None for m in messages))
        else:
            self.assertEqual(log.count(f"Vantorra: aircraft profile {name}"), 2, log)
            self.assertEqual([line for line in log if "profile" in line and "Vantorra: aircraft profile" not in line],
                             [], log)
            # Messages before the add-on registered: the plugin found its datarefs
            # only later. The ToLiss is known by one of them, the Zibo by its texts.
            before = [m for m, t in pairs if t[2] is None]
            self.assertGreater(len(before), 2)
            if AIRCRAFT.startswith("toliss"):
                self.assertTrue(all(m["aircraft_profile"] is None for m in before), before)
        out = os.environ.get("PROFILES_TABLE")
        if out:
            with open(out, "w", encoding="utf-8") as f:
                f.write(f"{AIRCRAFT} | " + " | ".join(MEMBERS) + "\n")
                for phase in PHASES:
                    cells = []
                    for member in MEMBERS:
                        vals = sorted(table[phase][member], key=str)
                        cells.append(", ".join(
                            json.dumps(w) if w == r else f"{json.dumps(w)}≠{json.dumps(r)}" for w, r in vals))
                    f.write(phase + " | " + " | ".join(cells) + "\n")

    @unittest.skipUnless(AIRCRAFT == "zibo", "the file cases fly the Zibo")
    def test_without_profiles_the_zibo_reads_as_x_planes_datarefs_show_it(self):
        # What the profile mends: with no profile file, the members are
        # X-Plane's datarefs as the Zibo leaves them, wrong where it keeps
        # its own switches.
        plugin = plugin_copy(self.tmp, shipped=False)
        messages, told, log = fly(plugin, [118, 300, 2900, 3300], os.path.join(self.tmp, "notes"), newflight=False)
        pairs = paired(messages, told)
        table = self.check_flight(pairs, xplane_under_zibo, None)
        self.assertEqual(log.count(NO_PROFILE_LINE), 1, log)
        wrong = {member for msg, t in pairs for member in MEMBERS if msg[member] != t[3][member]}
        self.assertEqual(wrong, {"taxi_light", "autothrottle_on", "transponder_mode", "doors_open"},
                         table)

    @unittest.skipUnless(AIRCRAFT == "zibo", "the file cases fly the Zibo")
    def test_a_users_profile_replaces_the_shipped_one_of_its_name(self):
        # The pilot counts only the bright taxi light; the doors' rule names an
        # element the add-on does not have, so the doors are X-Plane's; every
        # member the user's profile leaves out is X-Plane's too.
        user = ("[Zibo 737-800]\n"
                "match icao=B738 tailnum=ZB738\n"
                "taxi_light = laminar/B738/toggle_switch/taxi_light_brightness_pos == 2\n"
                "doors_open = laminar/B738/doors/status[8] != 2\n")
        plugin = plugin_copy(self.tmp, user)
        messages, told, log = fly(plugin, [118, 300, 2900, 3300], os.path.join(self.tmp, "notes"), newflight=False)

        def expected(truth, phase):
            shown = xplane_under_zibo(truth, phase)
            shown["taxi_light"] = truth["taxi_light"] and phase != "taxi_in"  # dim on the way in
            return shown
        table = self.check_flight(paired(messages, told), expected, "Zibo 737-800")
        self.assertEqual({p for p in table} >= {"boarding", "taxi_out", "approach", "taxi_in"}, True, table)
        self.assertIn(True, {w for w, _ in table["taxi_out"]["taxi_light"]})
        # The shipped rules are gone: X-Plane's datarefs miss the autothrottle that is on.
        self.assertTrue(any(t[1] == "approach" and t[3]["autothrottle_on"] and not m["autothrottle_on"]
                            for m, t in paired(messages, told)))
        self.assertEqual(log.count("Vantorra: aircraft profile Zibo 737-800"), 1, log)
        self.assertEqual([line for line in log if line.startswith("Vantorra: aircraft-profiles")],
                         ["Vantorra: aircraft-profiles-user.txt:4: laminar/B738/doors/status index 8 out of range "
                          "(8 elements); doors_open is X-Plane's"], log)

    @unittest.skipUnless(AIRCRAFT == "zibo", "the file cases fly the Zibo")
    def test_a_broken_users_file_costs_its_log_lines_and_nothing_else(self):
        broken = (b"an orphan line before any profile\n"                        # 1
                  b"[Broken]\n"                                                # 2
                  b"match icao=ZZZZ\n"                                         # 3
                  b"flaps_pct = sim/cockpit2/switches/beacon_on != 0\n"        # 4 unknown member
                  b"beacon_light = = = 1\n"                                    # 5 no rule
                  b"taxi_light = \"unclosed\n"                                 # 6
                  b"\xff\xfe\x01 binary\n"                                     # 7
                  + b"x" * 600 + b"\n"                                         # 8 too long
                  b"[No match line]\n"                                         # 9
                  b"beacon_light = sim/cockpit2/switches/beacon_on != 0\n")    # 10
        plugin = plugin_copy(self.tmp, broken)
        messages, told, log = fly(plugin, [118, 300, 1500, 2900, 3300, 3495], os.path.join(self.tmp, "notes"),
                                  newflight=False)
        self.check_flight(paired(messages, told), lambda truth, phase: truth, "Zibo 737-800")
        problems = [line for line in log if line.startswith("Vantorra: aircraft-profiles")]
        named = {int(m.group(1)) for m in (re.match(r"Vantorra: aircraft-profiles-user\.txt:(\d+): ", p)
                                           for p in problems) if m}
        self.assertEqual(named, {1, 4, 5, 6, 7, 8, 9}, problems)
        self.assertEqual(log.count("Vantorra: aircraft profile Zibo 737-800"), 1, log)
        self.assertIn(harness.STARTED, log)

    @unittest.skipUnless(AIRCRAFT == "zibo", "the file cases fly the Zibo")
    def test_a_nul_byte_hides_no_line_after_it(self):
        # A text taken as a C string would end at the zero byte without a
        # word, and the lines after it would never be read.
        plugin = plugin_copy(self.tmp, b"[Nul]\nmatch icao=ZZZZ\n\x00\nan orphan = line\n[No match line]\n"
                                       b"beacon_light = sim/cockpit2/switches/beacon_on != 0\n")
        with harness.simhost(SIMHOST, plugin, "--aircraft", "zibo") as host:
            code, log = host.stop()
        self.assertEqual(code, 0, log)
        problems = [line for line in log if line.startswith("Vantorra: aircraft-profiles-user.txt:")]
        self.assertTrue(any(line.startswith("Vantorra: aircraft-profiles-user.txt:5: ") for line in problems), problems)

    @unittest.skipUnless(AIRCRAFT == "zibo", "the file cases fly the Zibo")
    def test_the_classic_stream_is_byte_for_byte_as_without_profiles(self):
        # The plugin's ticks follow the wall's clock, so two runs meet only
        # where the flight stands still: in the cruise's pause and parked at
        # the arrival gate. There the classic messages are the same bytes with
        # the shipped profiles bound and with no profile file at all.
        bare = plugin_copy(self.tmp, shipped=False)
        runs = []
        for plugin in (PLUGIN, bare):
            with harness.simhost(SIMHOST, plugin, "--aircraft", "zibo", "--start-at", "00:25:45",
                                 control=True) as host:
                async def frozen():
                    async with websockets.connect(CLASSIC, ping_interval=None, max_queue=None) as ws:
                        async def read(count):
                            return [await asyncio.wait_for(ws.recv(), 20) for _ in range(count)]
                        await read(8)  # the add-on registers, and its profile is bound
                        paused = await read(4)
                        host.control("jump 3590")
                        await read(2)
                        return paused, await read(4)
                runs.append(asyncio.run(frozen()))
                code, log = host.stop()
                self.assertEqual(code, 0, log)
        for where, (with_profiles, without) in zip(("paused in the cruise", "parked at the gate"), zip(*runs)):
            with self.subTest(where):
                self.assertEqual(len(set(with_profiles)), 1, with_profiles)
                self.assertEqual(with_profiles, without)
                self.assertEqual(list(json.loads(with_profiles[0])), harness.KEYS)

if __name__ == "__main__":
    SIMHOST, PLUGIN = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
