"""Runs the Windows stand-in (simhost.exe, with its XPLM_64.dll) under Wine,
for tests that load the Windows plugin in it and talk to it from Linux.

Wine specifics that shape this:
 - SIGINT reaches a console program as Ctrl-C (its console control handler
   runs); SIGTERM ends the process at once, without it. So stop is SIGINT.
 - The C runtime writes "\r\n" on Windows: lines are compared without "\r".
 - One prefix serves a whole test run (creating one takes about 10 s):
   VANTORRA_WINEPREFIX names it; without it, a temporary one is made here
   (wine_prefix.sh) and ended at exit."""
import atexit
import contextlib
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import harness  # noqa: E402  (the end-to-end tests' message checks and log lines)

WINE = "/usr/lib/wine/wine64"
PREFIX_SCRIPT = os.path.join(HERE, "wine_prefix.sh")
PORT = harness.PORT
STARTED, FAILED, STOPPED = harness.STARTED, harness.FAILED, harness.STOPPED
check_message = harness.check_message

_prefix = None


def wine_env():
    """The environment for a Wine program: the run's prefix, no debug output,
    no display (a console program needs none)."""
    global _prefix
    if _prefix is None:
        _prefix = os.environ.get("VANTORRA_WINEPREFIX")
        if not _prefix:
            _prefix = tempfile.mkdtemp(prefix="vantorra-wine-")
            atexit.register(subprocess.run, ["sh", PREFIX_SCRIPT, "end", _prefix])
            subprocess.run(["sh", PREFIX_SCRIPT, "create", _prefix], check=True)
    env = dict(os.environ, WINEPREFIX=_prefix, WINEDEBUG="-all")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


class WineSimhost(harness.Simhost):
    """simhost.exe under Wine. SIGTERM kills a Wine console program outright;
    SIGINT reaches it as the Ctrl-C a user at the console would press. The
    first program in a fresh prefix takes Wine some seconds to start."""
    stop_signal = signal.SIGINT

    def __init__(self, proc, exe):
        super().__init__(proc)
        self.exe = exe

    def wait_for_line(self, wanted, timeout=60.0):
        super().wait_for_line(wanted, timeout)

    def stop(self, timeout=30.0):
        return super().stop(timeout)

    def wait(self, timeout=30.0):
        return super().wait(timeout)


@contextlib.contextmanager
def wine_simhost(exe, plugin, *extra, wait_started=True):
    proc = subprocess.Popen([WINE, exe, "--plugin", plugin, "--quiet", *extra],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=wine_env())
    host = WineSimhost(proc, exe)
    try:
        if wait_started:
            host.wait_for_line(STARTED)
        yield host
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        proc.stdout.close()


def running_wine_programs(exe):
    """Processes of this run's prefix still running the given Windows program
    (Wine names the process after the program)."""
    name = os.path.basename(exe)[:15]
    mark = ("WINEPREFIX=" + wine_env()["WINEPREFIX"]).encode()
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip() != name:
                    continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if mark in f.read().split(b"\0"):
                    found.append(int(pid))
        except OSError:
            continue  # ended meanwhile, or not ours to read
    return found


def wait_for_free_port(timeout=120.0):
    """True once nothing listens on 127.0.0.1:49100. Another program on the
    machine may hold it for a while; the tests wait for it rather than fail."""
    deadline = time.monotonic() + timeout
    while not harness.port_is_free():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.5)
    return True


def port_is_free():
    return harness.port_is_free()


def hold_port(timeout=120.0):
    """A Linux listener on 127.0.0.1:49100, as another program holding the port."""
    deadline = time.monotonic() + timeout
    while True:
        s = socket.socket()
        # The tests before leave their connections in TIME_WAIT on the port
        # for a minute; on Linux this lets a listener bind past those (not
        # past another listener), as a program that holds the port would.
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", PORT))
            s.listen(1)
            return s
        except OSError:
            s.close()
            if time.monotonic() > deadline:
                raise
            time.sleep(0.5)


if __name__ == "__main__":
    # wine_harness.py PROGRAM.exe ARGS...: runs a Windows program that needs
    # port 49100 under Wine once the port is free, and exits with its code.
    if not wait_for_free_port():
        sys.exit("port 49100 stays taken")
    sys.exit(subprocess.run([WINE, *sys.argv[1:]], stdin=subprocess.DEVNULL,
                            env=wine_env()).returncode)
