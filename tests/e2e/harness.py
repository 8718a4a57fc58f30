"""Starts the simulator stand-in with the real plugin file, for tests that
talk to it with real third-party clients."""
import contextlib
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time

PORT = 49100

# The message's members, in the order every message must carry them.
KEYS = [
    "aircraft_icao", "aircraft_tail", "aircraft_title", "aircraft_author", "livery_path",
    "lat", "lon", "alt_ft", "alt_agl_ft", "heading", "track_deg", "speed_kts", "ias_kts",
    "tas_kts", "gs_kts", "mach", "vs_fpm", "pitch_deg", "roll_deg", "on_ground",
    "engines_running", "gear_down", "flaps_pct", "spoilers_pct", "parking_brake",
    "reverse_thrust", "engine_n1_pct", "fuel_flow_kgh", "gross_weight_kg", "fuel_weight_kg",
    "payload_kg", "empty_weight_kg", "com1_active_mhz", "com1_standby_mhz",
    "com2_active_mhz", "com2_standby_mhz", "transponder", "slew_mode", "sim_rate", "sim_paused",
]

# The flight operations, after the touchdown members of the extended stream.
OPERATIONS_KEYS = [
    "zulu_time_sec", "zulu_day", "zulu_month", "beacon_light", "landing_lights", "nav_lights",
    "strobe_lights", "taxi_light", "wind_dir_deg", "wind_speed_kts", "oat_c", "altimeter_inhg",
    "indicated_alt_ft", "autopilot_on", "autothrottle_on", "transponder_mode", "overspeed",
    "stall_warning", "crashed", "in_replay", "engine_count", "doors_open", "pushback",
]

# The flight record, after the flight operations.
RECORD_KEYS = [
    "takeoff_zulu_sec", "takeoff_ias_kts", "takeoff_pitch_deg", "takeoff_roll_deg", "takeoff_heading",
    "takeoff_lat", "takeoff_lon", "takeoff_weight_kg", "takeoff_fuel_kg",
    "max_g", "min_g", "max_bank_deg", "max_pitch_deg", "min_pitch_deg", "max_ias_kts",
    "max_ias_below_10000_kts", "max_taxi_gs_kts",
    "max_time_compression", "time_compressed_sec", "paused_sec", "repositions", "fuel_added_kg",
    "airborne_sec", "flight_start_zulu_sec",
]

# The aircraft profile in use, after the flight record.
PROFILE_KEYS = ["aircraft_profile"]

# Where the landing and the take-off were, against the simulator's own runways, after the profile.
RUNWAY_KEYS = [
    "touchdown_airport", "touchdown_runway", "touchdown_distance_m", "touchdown_centerline_m",
    "touchdown_runway_remaining_m", "takeoff_airport", "takeoff_runway",
]

# The plugin's version: the extended message's last member, whatever comes before it.
VERSION_KEYS = ["plugin_version"]


def project_version():
    """The version CMakeLists.txt gives the project, the one source of the
    plugin's: what its Server header and plugin_version must say."""
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"^project\(VantorraBridge VERSION ([0-9.]+)", f.read(), re.M)
    assert found, "no project VERSION in CMakeLists.txt"
    return found.group(1)

STARTED = "Vantorra: WebSocket server started on ws://localhost:49100"
FAILED = "Vantorra: Failed to start WebSocket server on port 49100"
STOPPED = "Vantorra: Plugin stopped"


def check_message(text):
    """Parses one message strictly and checks its members and their order."""
    def no_constants(name):
        raise ValueError("non-JSON number " + name)
    obj = json.loads(text, parse_constant=no_constants)
    assert list(obj.keys()) == KEYS, list(obj.keys())
    return obj


class Simhost:
    """A running stand-in and the log lines it has written so far. Windows'
    C runtime ends lines in CR LF; the CR is dropped, so that both stand-ins'
    logs compare equal to the same texts."""
    stop_signal = signal.SIGTERM  # as a user's Ctrl-C or the system's shutdown would

    def __init__(self, proc):
        self.proc = proc
        self.output = []
        self._buf = b""

    def _take(self, chunk):
        self._buf += chunk
        *lines, self._buf = self._buf.split(b"\n")
        for line in lines:
            self.output.append(line.decode("utf-8", "replace").rstrip("\r"))

    def wait_for_line(self, wanted, timeout=20.0):
        """Reads the stand-in's log until a line equal to `wanted` is in it."""
        deadline = time.monotonic() + timeout
        while wanted not in self.output and time.monotonic() < deadline:
            ready, _, _ = select.select([self.proc.stdout], [], [], 0.2)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                if not chunk:
                    break
                self._take(chunk)
            elif self.proc.poll() is not None:
                break
        if wanted not in self.output:
            raise AssertionError(f"no line {wanted!r} in {self.output!r}")

    def control(self, line):
        """One control line (set, unset, bounce, quit) to a stand-in started with control."""
        self.proc.stdin.write(line.encode("utf-8") + b"\n")
        self.proc.stdin.flush()

    def stop(self, timeout=20.0):
        """Signals the stand-in to stop; returns the exit code and the whole log."""
        if self.proc.poll() is None:
            self.proc.send_signal(self.stop_signal)
        return self.wait(timeout)

    def wait(self, timeout=20.0):
        rest, _ = self.proc.communicate(timeout=timeout)
        self._take(rest + b"\n")
        while self.output and self.output[-1] == "":
            self.output.pop()
        return self.proc.returncode, self.output


def xplane_option():
    """The X-Plane version the stand-in plays, as the test's command gives it
    in SIMHOST_XPLANE (ctest runs every test once per version); none: the
    stand-in's default."""
    version = os.environ.get("SIMHOST_XPLANE")
    return ["--xplane", version] if version else []


@contextlib.contextmanager
def simhost(simhost_path, plugin_path, *extra, wait_started=True, control=False, notes=None):
    """control: the stand-in reads control lines, which host.control() sends.
    notes: a file that takes what the stand-in tells on its standard error
    (phases, touchdown); without it the stand-in runs --quiet."""
    args = [simhost_path, "--plugin", plugin_path, *xplane_option(), *extra]
    if notes is None:
        args.insert(3, "--quiet")
    if control:
        args.append("--control")
    proc = subprocess.Popen(
        args, stdin=subprocess.PIPE if control else subprocess.DEVNULL, stdout=subprocess.PIPE,
        stderr=notes if notes is not None else subprocess.DEVNULL)
    host = Simhost(proc)
    try:
        if wait_started:
            host.wait_for_line(STARTED)
        yield host
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


@contextlib.contextmanager
def plugin_folder(plugin_path, user=None, shipped=None):
    """A plugin folder of its own, as a pilot installs it: the plugin file in
    lin_x64/, the shipped aircraft profiles beside it (the built ones, or the
    text given) and, when given, the pilot's own aircraft-profiles-user.txt.
    Yields the plugin file's path in it; the built folder is left as it is, so
    tests side by side do not see each other's files."""
    built = os.path.dirname(os.path.dirname(os.path.abspath(plugin_path)))
    with tempfile.TemporaryDirectory(prefix="vantorra-plugin-") as tmp:
        folder = os.path.join(tmp, "VantorraBridge")
        os.makedirs(os.path.join(folder, "lin_x64"))
        copy = os.path.join(folder, "lin_x64", os.path.basename(plugin_path))
        shutil.copy2(plugin_path, copy)
        if shipped is None:
            shutil.copy2(os.path.join(built, "aircraft-profiles.txt"), os.path.join(folder, "aircraft-profiles.txt"))
        else:
            with open(os.path.join(folder, "aircraft-profiles.txt"), "w", encoding="utf-8") as f:
                f.write(shipped)
        if user is not None:
            with open(os.path.join(folder, "aircraft-profiles-user.txt"), "w", encoding="utf-8") as f:
                f.write(user)
        yield copy


def port_is_free():
    s = socket.socket()
    try:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", PORT))
        return True
    except OSError:
        return False
    finally:
        s.close()


class StreamRun:
    """A stand-in with control input, an extended client and optionally a
    classic one, read side by side from the start, and what the stand-in
    told. message turns one extended text into the members a test checks."""

    def __init__(self, simhost_path, plugin_path, extended_uri, classic_uri, *options, classic=False,
                 message=json.loads):
        self.simhost_path, self.plugin_path = simhost_path, plugin_path
        self.extended_uri, self.classic_uri = extended_uri, classic_uri
        self.options = [str(o) for o in options]
        self.with_classic = classic
        self.message = message
        self.classic = []
        self.extended = []
        self.notes = tempfile.NamedTemporaryFile()

    def told(self):
        with open(self.notes.name, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def latest(self):
        return self.message(self.extended[-1]) if self.extended else {}

    async def wait(self, predicate, seconds, what):
        import asyncio
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.extended and predicate(self.latest()):
                return self.latest()
            await asyncio.sleep(0.05)
        raise AssertionError(f"{what}: not within {seconds} s; last {self.latest()}\n{self.told()[-3000:]}")

    def play(self, scenario):
        """Runs scenario(run, host) against a fresh stand-in; returns its log."""
        # Here, not at the top: the harness serves scripts without a client too.
        import asyncio
        import websockets
        with simhost(self.simhost_path, self.plugin_path, *self.options, control=True, notes=self.notes) as host:
            async def main():
                uris = [self.extended_uri] + ([self.classic_uri] if self.with_classic else [])
                sockets = [await websockets.connect(uri, ping_interval=None) for uri in uris]
                into = [self.extended, self.classic]

                async def pump(ws, texts):
                    async for text in ws:
                        texts.append(text)
                tasks = [asyncio.create_task(pump(ws, into[i])) for i, ws in enumerate(sockets)]
                try:
                    await scenario(self, host)
                finally:
                    for t in tasks:
                        t.cancel()
                    for ws in sockets:
                        await ws.close()
            asyncio.run(main())
            code, log = host.stop()
        assert code == 0, log
        return log
