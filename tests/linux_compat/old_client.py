"""One WebSocket client on plain sockets, for the old system's own python3
(3.9 on Debian 11, no third-party modules): the opening handshake, one whole
telemetry message checked member by member, and a clean close.

    old_client.py   (harness.py beside it gives the members and their order)
"""
import base64
import hashlib
import os
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import KEYS, PORT, check_message  # noqa: E402

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def fail(why):
    sys.stderr.write("client: " + why + "\n")
    sys.exit(1)


def read_exactly(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            fail("the server closed the connection early")
        data += chunk
    return data


def read_frame(sock):
    b0, b1 = read_exactly(sock, 2)
    if b1 & 0x80:
        fail("the server masked a frame")
    n = b1 & 0x7F
    if n == 126:
        n = struct.unpack("!H", read_exactly(sock, 2))[0]
    elif n == 127:
        n = struct.unpack("!Q", read_exactly(sock, 8))[0]
    return b0, read_exactly(sock, n)


def send_close(sock, code):
    payload = struct.pack("!H", code)
    mask = os.urandom(4)
    masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    sock.sendall(bytes([0x88, 0x80 | len(payload)]) + mask + masked)


def main():
    sock = socket.create_connection(("127.0.0.1", PORT), timeout=10)
    key = base64.b64encode(os.urandom(16)).decode()
    sock.sendall(("GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                  "Sec-WebSocket-Version: 13\r\n\r\n" % (PORT, key)).encode())
    head = b""
    while b"\r\n\r\n" not in head:
        head += read_exactly(sock, 1)
    lines = head.decode("latin-1").split("\r\n")
    if not lines[0].startswith("HTTP/1.1 101"):
        fail("no switch of protocols: " + lines[0])
    fields = {l.split(":", 1)[0].strip().lower(): l.split(":", 1)[1].strip() for l in lines[1:] if ":" in l}
    accept = base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()
    if fields.get("sec-websocket-accept") != accept:
        fail("wrong Sec-WebSocket-Accept: %r" % fields.get("sec-websocket-accept"))

    started = time.monotonic()
    while True:
        b0, payload = read_frame(sock)
        if b0 == 0x81:
            break
        if b0 & 0x0F == 0x8:
            fail("the server closed before any message")
    message = payload.decode("utf-8")
    members = check_message(message)
    if len(members) != 40:
        fail("%d members" % len(members))
    # The values the host published, and the defaults of what it did not.
    expected = {"aircraft_icao": "B738", "lat": 47.4621, "lon": 8.5342, "transponder": 4721}
    for k, v in expected.items():
        if members[k] != v:
            fail("%s is %r, not %r" % (k, members[k], v))
    if '"lat":47.4621,"lon":8.5342,' not in message:
        fail("the numbers are not written as expected: " + message)
    print("client: one message of %d members after %.2f s: %s..." %
          (len(KEYS), time.monotonic() - started, message[:80]))

    send_close(sock, 1000)
    while True:
        b0, payload = read_frame(sock)
        if b0 & 0x0F == 0x8:
            break
    if payload[:2] != struct.pack("!H", 1000):
        fail("the server's Close carries %r" % payload)
    sock.close()
    print("client: closed with 1000")


if __name__ == "__main__":
    main()
