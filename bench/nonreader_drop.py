#!/usr/bin/env python3
"""When the plugin drops a client whose program stops taking its messages,
and that it keeps the ones that read slowly: the real plugin file in the
stand-in, flying in real time (the tick at 2 Hz), real sockets on loopback.

    tests/support/own_loopback.sh bench/nonreader_drop.py [--plugin FILE] [--seconds N]

Every case is a client of its own, all connected at once: each reads until
its first whole message, then behaves as its case says. The time of a drop
is taken from the plugin's side of the connection (ss: the socket leaves
ESTABLISHED when the plugin shuts it down), counted from the client's last
read, so that a drop whose end the client cannot read yet (its window shut,
our FIN behind the bytes it will not take) is seen too. At the end every
client reads what is left, to tell whether the plugin's last frame was its
Close 1008 "not reading". BASELINE: point --plugin at an older build's file
for the figures before a change; the script is the same.
"""
import argparse
import base64
import os
import re
import socket
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PORT = 49100
STARTED = b"Vantorra: WebSocket server started on ws://localhost:49100"

# name, stream, receive buffer (None: the system's default), behaviour
CASES = [
    ("never reads, classic, default buffer", "/", None, "never"),
    ("never reads, classic, 4 KiB buffer", "/", 4096, "never"),
    ("never reads, extended, default buffer", "/extended", None, "never"),
    ("never reads, extended, 4 KiB buffer", "/extended", 4096, "never"),
    ("wakes every 2 s (a quarter of the rate), reads what waits, extended, 4 KiB", "/extended", 4096, "wakes"),
    ("wakes every 2 s (a quarter of the rate), reads what waits, classic, default", "/", None, "wakes"),
    ("paused 2 s in every 6 s (a debugger), extended, 4 KiB", "/extended", 4096, "pauses"),
    ("paused 2 s in every 6 s (a debugger), classic, default", "/", None, "pauses"),
    ("paused 8 s once, classic, 4 KiB", "/", 4096, "pause8"),
    ("reads everything, classic, 4 KiB", "/", 4096, "reads"),
    ("takes a quarter of the stream's bytes, classic, 4 KiB", "/", 4096, "quarter"),
    ("takes a quarter of the stream's bytes, extended, default", "/extended", None, "quarter"),
]


class Client:
    def __init__(self, name, path, rcvbuf, behaviour):
        self.name, self.path, self.rcvbuf, self.behaviour = name, path, rcvbuf, behaviour
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if rcvbuf is not None:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.sock.connect(("127.0.0.1", PORT))
        self.local_port = self.sock.getsockname()[1]
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        self.buf = b""
        while b"\r\n\r\n" not in self.buf:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise RuntimeError(name + ": no answer")
            self.buf += chunk
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        if not head.startswith(b"HTTP/1.1 101"):
            raise RuntimeError(name + ": " + head.decode(errors="replace"))
        self.sock.setblocking(False)
        self.taken = len(self.buf)     # bytes of frames read so far
        self.last_read = None          # when it last took bytes
        self.stopped_at = None         # never/quarter: when it began to fall behind
        self.dropped_at = None
        self.ended_clean = None
        self.message_bytes = 0

    def read_some(self, most=1 << 20):
        try:
            chunk = self.sock.recv(most)
        except BlockingIOError:
            return 0
        except OSError:
            return -1
        if not chunk:
            return -1
        self.buf += chunk
        self.taken += len(chunk)
        self.last_read = time.monotonic()
        return len(chunk)

    def has_message(self):
        return frame_end(self.buf) is not None


def frame_end(buf):
    """The length of the first whole frame in buf, or None."""
    if len(buf) < 2:
        return None
    n, at = buf[1] & 0x7F, 2
    if n == 126:
        if len(buf) < 4:
            return None
        n, at = struct.unpack(">H", buf[2:4])[0], 4
    elif n == 127:
        if len(buf) < 10:
            return None
        n, at = struct.unpack(">Q", buf[2:10])[0], 10
    return at + n if len(buf) >= at + n else None


def frames(buf):
    out = []
    while True:
        end = frame_end(buf)
        if end is None:
            return out, buf
        out.append(buf[:end])
        buf = buf[end:]


def established_ports():
    """The client ports of the plugin's connections still ESTABLISHED on its side."""
    out = subprocess.run(["ss", "-tnH", "state", "established", "sport", "=", f":{PORT}"],
                         capture_output=True, text=True).stdout
    return {int(m.group(1)) for m in re.finditer(r"127\.0\.0\.1:(\d+)\s*$", out, re.M)}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plugin", default=os.path.join(ROOT, "plugin/bin/VantorraBridge/lin_x64/VantorraBridge.xpl"))
    ap.add_argument("--simhost", default=os.path.join(ROOT, "build/simhost/simhost"))
    ap.add_argument("--seconds", type=float, default=120.0, help="how long each case is watched")
    args = ap.parse_args()

    host = subprocess.Popen([args.simhost, "--quiet", "--plugin", args.plugin], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    try:
        log = b""
        while STARTED not in log:
            chunk = os.read(host.stdout.fileno(), 4096)
            if not chunk:
                sys.exit("the stand-in ended: " + log.decode(errors="replace"))
            log += chunk
        os.set_blocking(host.stdout.fileno(), False)
        clients = [Client(*c) for c in CASES]
        # Each reads its first whole message, then behaves as its case says.
        deadline = time.monotonic() + 10
        while not all(c.has_message() for c in clients) and time.monotonic() < deadline:
            for c in clients:
                if not c.has_message():
                    c.read_some()
            time.sleep(0.01)
        for c in clients:
            first, _ = frames(c.buf)
            c.message_bytes = len(first[0])
            c.stopped_at = time.monotonic()
            c.next_read = c.stopped_at
        start = time.monotonic()
        while time.monotonic() - start < args.seconds:
            now = time.monotonic()
            up = established_ports()
            for c in clients:
                if c.dropped_at is None and c.local_port not in up:
                    c.dropped_at = now
                if c.dropped_at is not None:
                    continue
                t = now - c.stopped_at
                if c.behaviour == "reads":
                    c.read_some()
                elif c.behaviour == "wakes" and now >= c.next_read:
                    c.read_some()
                    c.next_read = now + 2.0
                elif c.behaviour == "quarter" and now >= c.next_read:
                    # A quarter of a message every half second: a quarter of the stream's bytes.
                    c.read_some(max(1, c.message_bytes // 4))
                    c.next_read = now + 0.5
                elif c.behaviour == "pauses" and t % 6.0 >= 2.0:
                    c.read_some()
                elif c.behaviour == "pause8" and not 2.0 <= t < 10.0:
                    c.read_some()
            time.sleep(0.1)
        print(f"plugin: {args.plugin}")
        print(f"watched {time.monotonic() - start:.0f} s; tcp_rmem {open('/proc/sys/net/ipv4/tcp_rmem').read().split()}")
        print("| client | dropped | after it stopped or began | its last read before | bytes it took | its last frame |")
        print("|---|---|---|---|---|---|")
        for c in clients:
            # What it left unread, then whether the plugin's last frame was a
            # Close; one still served would be sent on for ever.
            c.sock.setblocking(True)
            c.sock.settimeout(2.0)
            try:
                while c.dropped_at is not None:
                    chunk = c.sock.recv(1 << 16)
                    if not chunk:
                        break
                    c.buf += chunk
            except OSError:
                pass
            got, rest = frames(c.buf)
            last = got[-1] if got else b""
            if last[:1] == b"\x88":
                payload = last[2:]
                code = struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else 0
                close = f"Close {code} \"{payload[2:].decode(errors='replace')}\""
            elif c.dropped_at is None:
                close = "still served"
            else:
                close = "the end, no Close" + (f" ({len(rest)} bytes of a frame cut)" if rest else "")
            if c.dropped_at is not None:
                last_read = c.last_read if c.behaviour != "never" and c.last_read else c.stopped_at
                when, before = f"{c.dropped_at - c.stopped_at:.1f} s", f"{c.dropped_at - last_read:.1f} s"
            else:
                when, before = f"no, after {time.monotonic() - c.stopped_at:.0f} s", "–"
            print(f"| {c.name} | {'yes' if c.dropped_at else 'no'} | {when} | {before} | {c.taken} | {close} |")
    finally:
        host.terminate()
        try:
            host.wait(20)
        except subprocess.TimeoutExpired:
            host.kill()


if __name__ == "__main__":
    main()
