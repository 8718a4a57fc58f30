#!/usr/bin/env python3
"""Writes the seed corpora in fuzz/corpus/: real clients' requests, masked
control and data frames, and texts with UTF-8, control and invalid bytes.
Small on purpose: libFuzzer grows its own corpus from these."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


KEY = b"dGhlIHNhbXBsZSBub25jZQ=="

# ---- handshake: requests as real clients send them -------------------------
# Chromium: canonical case, in its own order, Origin null from a file page.
write("handshake", "chromium", b"\r\n".join([
    b"GET / HTTP/1.1",
    b"Host: 127.0.0.1:49100",
    b"Connection: Upgrade",
    b"Pragma: no-cache",
    b"Cache-Control: no-cache",
    b"User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0.0.0 Safari/537.36",
    b"Upgrade: websocket",
    b"Origin: null",
    b"Sec-WebSocket-Version: 13",
    b"Accept-Encoding: gzip, deflate, br, zstd",
    b"Accept-Language: en-US,en;q=0.9",
    b"Sec-WebSocket-Key: " + KEY,
    b"Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits",
    b"", b""]))
# Node 20's built-in WebSocket: every header name in lower case.
write("handshake", "node", b"\r\n".join([
    b"GET / HTTP/1.1",
    b"host: 127.0.0.1:49100",
    b"connection: upgrade",
    b"upgrade: websocket",
    b"sec-websocket-key: " + KEY,
    b"sec-websocket-version: 13",
    b"sec-websocket-extensions: permessage-deflate; client_max_window_bits",
    b"accept: */*",
    b"accept-language: *",
    b"sec-fetch-mode: websocket",
    b"user-agent: node",
    b"pragma: no-cache",
    b"cache-control: no-cache",
    b"accept-encoding: gzip, deflate",
    b"", b""]))
# Python websockets 10.4.
write("handshake", "python", b"\r\n".join([
    b"GET / HTTP/1.1",
    b"Host: 127.0.0.1:49100",
    b"Upgrade: websocket",
    b"Connection: Upgrade",
    b"Sec-WebSocket-Key: " + KEY,
    b"Sec-WebSocket-Version: 13",
    b"Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits",
    b"User-Agent: Python/3.11 websockets/10.4",
    b"", b""]))
# Blanks around the key, an empty key, the name as the tail of a longer one,
# and the first frame in the same segment as the request.
write("handshake", "blanks", b"GET / HTTP/1.1\r\nSec-WebSocket-Key:\t  " + KEY + b" \t\r\n\r\n")
write("handshake", "empty-key", b"GET / HTTP/1.1\r\nHost: x\r\nSec-WebSocket-Key:\r\n\r\n")
write("handshake", "longer-name", b"GET / HTTP/1.1\r\nX-Sec-WebSocket-Key: " + KEY + b"\r\n\r\n")
write("handshake", "with-frame", b"GET / HTTP/1.1\r\nSec-WebSocket-Key: " + KEY +
      b"\r\n\r\n\x89\x80\x01\x02\x03\x04")
# Around the 16 KiB bound: a large Cookie before the key, ending just within
# it and just past it (libFuzzer alone takes long to grow inputs this far).
def with_cookie(n):
    return (b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + b"c" * n +
            b"\r\nSec-WebSocket-Key: " + KEY + b"\r\n\r\n")
inside = with_cookie(0)
write("handshake", "cookie-within-16k", with_cookie(16384 - len(inside)))
write("handshake", "cookie-past-16k", with_cookie(16384 - len(inside) + 1))
write("handshake", "no-key", b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
write("handshake", "half", b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-WebSocket-Ke")


# ---- frames: chunking bytes, then a stream of client frames -----------------
def frame(opcode, payload=b"", fin=True, mask=b"\x37\xfa\x21\x3d", masked=True, rsv=0):
    b0 = (0x80 if fin else 0) | rsv | opcode
    n = len(payload)
    if n <= 125:
        head = bytes([b0, (0x80 if masked else 0) | n])
    elif n <= 0xFFFF:
        head = bytes([b0, (0x80 if masked else 0) | 126]) + struct.pack(">H", n)
    else:
        head = bytes([b0, (0x80 if masked else 0) | 127]) + struct.pack(">Q", n)
    if not masked:
        return head + payload
    return head + mask + bytes(c ^ mask[i % 4] for i, c in enumerate(payload))


def chunks(*sizes):
    return bytes([len(sizes) - 1]) + bytes(s - 1 for s in sizes)


write("frames", "ping", chunks(3) + frame(0x9, b"keepalive"))
write("frames", "close-1000", chunks(1) + frame(0x8, struct.pack(">H", 1000) + b"bye"))
write("frames", "close-empty", chunks(7, 2) + frame(0x8))
write("frames", "text-then-ping", chunks(5, 1, 64) + frame(0x1, "Grüezi".encode()) + frame(0x9, b"p"))
write("frames", "binary-16bit", chunks(200) + frame(0x2, bytes(300)) + frame(0x9))
write("frames", "fragmented", chunks(2, 3) + frame(0x1, b"frag", fin=False) + frame(0x9, b"in") +
      frame(0x0, b"ment"))
write("frames", "pong", chunks(4) + frame(0xA, b"unasked"))
write("frames", "unmasked", chunks(1) + frame(0x1, b"plain", masked=False))
write("frames", "reserved-bit", chunks(2) + frame(0x1, b"x", rsv=0x40))
write("frames", "long-ping", chunks(9) + frame(0x9, bytes(126)))
write("frames", "64bit-top-bit", chunks(11) + bytes([0x82, 0xFF]) + b"\x80" + bytes(7) + b"\x01\x02\x03\x04")

# ---- json_quote: texts an aircraft file may hold ----------------------------
write("json_quote", "ascii", b'Demo 737 "Classic" Liveries\\Demo Blue\\')
write("json_quote", "utf8", "Zürich – 東京 ✈ 🛫 \x7f".encode())
write("json_quote", "controls", b"tab\there\r\nnul\x00bell\x07esc\x1b\x1f")
write("json_quote", "invalid", b"\xc0\x80 \xed\xa0\x80 \xf5\x80 \x80 \xe2\x82 \xf0\x9f\x9b \xff")
write("json_quote", "cut-at-40", "Boeing 737-800 Zürich Flughafen ✈✈✈".encode()[:40])

# ---- profile_file: the shipped profiles, a pilot's file, broken lines ------
with open(os.path.join(HERE, "..", "plugin", "profiles", "aircraft-profiles.txt"), "rb") as f:
    shipped = f.read()
# The fuzzer's inputs are at most 8 KiB: the shipped file's first profiles.
write("profile_file", "shipped", shipped[:8192])
write("profile_file", "user", b"# mine\r\n[Zibo 737-800]\r\nmatch tailnum=ZB738\r\n"
      b"taxi_light = laminar/B738/toggle_switch/taxi_light_brightness_pos >= 1\r\n"
      b"[My A320]\nmatch icao=A320|A20N descrip=\"My * Airbus\" dataref=my/lights\n"
      b"strobe_lights = my/lights[7] == 2 or my/lights[7] == 1 and sim/flightmodel/failures/onground_any == 0\n"
      b"transponder_mode = my/xpdr 0=off 1=standby 2=on 3=alt 4=test 5=ground 6=ta_only 7=ta_ra\n")
write("profile_file", "broken", b"taxi_light = x\n[A]\nfoo = 1\nmatch\nmatch color=red\n"
      b"doors_open = x/d[9-2]\ndoors_open = x/d[0-40]\nnav_lights = x/n ~ 2\n"
      b"transponder_mode = x/k[0-1] 0=off\n[A]\nmatch icao=A\n[]\n[" + b"N" * 80 + b"]\n"
      b"match descrip=\"open\n")
# Repeated past the 256 KiB bound (the first byte 0xFF, the second even).
write("profile_file", "repeated-past-the-bound", b"\xff\x00[P]\nmatch icao=X\nfoo = 1\n")
write("profile_file", "repeated-to-the-bound", b"\xff\x01[P]\nmatch icao=*\nnav_lights = a/b[0-31] != 2\n")

# ---- apt_row: the rows of an apt.dat file, kept, ignored and broken ---------
# From the EDDL and KSFO test excerpt (tests/airports/runway_truth.inc holds it whole).
write("apt_row", "airport", b"1    147 0 0 EDDL Dusseldorf")
write("apt_row", "icao", b"1302 icao_code EDDL")
write("apt_row", "city", b"1302 city San Francisco")
write("apt_row", "land", b"100 45.00 2 0 0.25 1 2 1 05R 51.27959824 006.75198984 299.92 0.00 3 0 0 0 "
      b"23L 51.29589844 006.78622007 299.92 0.00 3 0 0 0")
write("apt_row", "land-crlf", b"100 60.96 1 0 0.25 1 2 1 10L 37.62874200 -122.39341000 0.00 0.00 3 0 0 0 "
      b"28R 37.61353800 -122.35716000 91.44 0.00 3 0 0 0\r")
write("apt_row", "water", b"101 100.00 1 01 60.1000000 -149.4000000 19 60.1132800 -149.3952900")
write("apt_row", "helipad", b"102 H1 60.1020000 -149.4010000 0.00 20.00 20.00 1 0 0 0.25 0")
write("apt_row", "seaplane", b"16 -12 0 0 X01 Lake base")
write("apt_row", "heliport", b"17\t300\t0\t0\tH2X\tRoof")
write("apt_row", "end", b"99")
write("apt_row", "cut", b"100 45.00 2 0 0.25 1 2 1 05R 51.2795")
write("apt_row", "taxi-node", b"111 51.28369904 006.74872017")
write("apt_row", "frequency", b"1050 12345 DUS TWR")
write("apt_row", "number", b"-122.39341000")
