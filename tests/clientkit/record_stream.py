"""Records what the real plugin sends through the stand-in, for the validators
that check it against docs/telemetry.schema.json and
docs/telemetry-extended.schema.json: every message of the whole built-in flight
at time factor 60, and a few messages of each hostile case, where the stand-in
pins the aircraft's texts (and some numbers) to what a broken or mischievous
aircraft file could hold; each from a classic and an extended client at once.

Arguments: the simhost program, the plugin file, the file to write. The file
is one JSON object: {"flight": [text, ...], "hostile": {case: [text, ...]},
"extended": {"flight": [...], "hostile": {...}}}."""
import asyncio
import json
import os
import sys
import time

import websockets

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

URI = "ws://127.0.0.1:49100"
EXTENDED_URI = "ws://127.0.0.1:49100/extended"
TEXTS = [  # member, dataref, the most bytes the plugin reads of it
    ("aircraft_icao", "sim/aircraft/view/acf_ICAO", 40),
    ("aircraft_tail", "sim/aircraft/view/acf_tailnum", 40),
    ("aircraft_title", "sim/aircraft/view/acf_descrip", 260),
    ("aircraft_author", "sim/aircraft/view/acf_author", 500),
    ("livery_path", "sim/aircraft/view/acf_livery_path", 1024),
]
EVERY_BYTE = bytes(range(1, 256))

# Each case pins some texts (member -> bytes) and some datarefs (path -> value).
HOSTILE = {
    "markup, quotes, backslash and tab": (
        {"aircraft_title": b'Tab\there "q" \\ <b>', "livery_path": b"Liveries\\Demo Blue\\"}, {}),
    "control bytes, line breaks and every byte value": (
        {"aircraft_icao": b"\x01\x1f\x7f", "aircraft_tail": b"CR\rLF\n", "aircraft_title": EVERY_BYTE,
         "aircraft_author": EVERY_BYTE[::-1]}, {}),
    "bytes that are not UTF-8": (
        {"aircraft_author": b"\xc3\x28 \xa0\xa1 \xe2\x28\xa1 \xf0\x90\x28\xbc \xed\xa0\x80 \xf4\x90\x80\x80 \xc0\xaf \xff\xfe",
         "aircraft_tail": b"\xe2\x82", "livery_path": "Liveries/\u65e5\u672c\U0001F6EB/".encode()}, {}),
    "texts that look like JSON": (
        {"aircraft_title": b'","lat":0,"extra":"', "aircraft_icao": b'"}{"', "livery_path": b"\\u0000\\"}, {}),
    "texts longer than the plugin reads": (
        {"aircraft_icao": "\u20ac".encode() * 30, "aircraft_tail": b"x" * 100, "aircraft_title": b"T" * 1000,
         "aircraft_author": "\u00fc".encode() * 400, "livery_path": b"L" * 3000}, {}),
    "empty texts": ({member: b"" for member, _, _ in TEXTS}, {}),
    "numbers that are not finite": (
        {}, {"sim/flightmodel/position/latitude": b"nan", "sim/flightmodel/position/longitude": b"inf",
             "sim/flightmodel/position/y_agl": b"-inf"}),
}


async def receive(count=None, seconds=5.0, uri=URI):
    """Messages from one client, until `count` have come or the stream pauses for `seconds`."""
    got = []
    async with websockets.connect(uri, ping_interval=None, max_size=None) as ws:
        while count is None or len(got) < count:
            try:
                got.append(await asyncio.wait_for(ws.recv(), seconds))
            except (asyncio.TimeoutError, websockets.ConnectionClosed):
                break
    return got


def expected_text(limit, pinned):
    """What the plugin sends for a pinned text: what it reads of it, made valid UTF-8."""
    return pinned[:limit].decode("utf-8", "replace")


async def receive_both(count=None, seconds=5.0):
    """The same stretch of stream from a classic and an extended client at once."""
    return await asyncio.gather(receive(count, seconds), receive(count, seconds, EXTENDED_URI))


def record_flight(simhost, plugin):
    # 3559 script seconds to the end of the flight: about 59 s at time factor 60.
    with harness.simhost(simhost, plugin, "--time-factor", "60", "--duration", "63") as host:
        messages, extended = asyncio.run(receive_both(seconds=5.0))
        code, log = host.stop()
    assert code == 0, log
    # One landing: no touchdown before it, one after it.
    counts = [json.loads(m)["touchdown_count"] for m in extended]
    assert counts[0] == 0 and counts[-1] == 1 and counts == sorted(counts), counts
    first, last = json.loads(messages[0]), json.loads(messages[-1])
    airborne = [m for m in map(json.loads, messages) if not m["on_ground"]]
    # From the gate at Zurich to the gate at Duesseldorf, with the air between.
    assert first["on_ground"] and first["parking_brake"] and abs(first["lat"] - 47.45) < 0.05, messages[0]
    assert last["on_ground"] and not last["engines_running"] and abs(last["lat"] - 51.29) < 0.05, messages[-1]
    assert len(airborne) > 60 and max(m["alt_ft"] for m in airborne) > 30000
    return messages, extended


def record_hostile(simhost, plugin):
    cases, extended_cases = {}, {}
    for name, (texts, numbers) in HOSTILE.items():
        paths = {path: texts[member] for member, path, _ in TEXTS if member in texts}
        paths.update(numbers)
        args = [arg for path, value in paths.items() for arg in ("--set", path.encode() + b"=" + value)]
        with harness.simhost(simhost, plugin, *args) as host:
            messages, extended = asyncio.run(receive_both(count=3))
            code, log = host.stop()
        assert code == 0 and len(messages) == 3 and len(extended) == 3, (name, code, log)
        # The pins took: the texts arrive as the plugin reads them, so the
        # validators below see the hostile texts and not the flight's own.
        last = json.loads(messages[-1])
        for member, _, limit in TEXTS:
            if member in texts:
                want = expected_text(limit, texts[member])
                if member == "aircraft_title" and want == "":
                    want = last["aircraft_icao"] or "Unknown"
                assert last[member] == want, (name, member, last[member], want)
        if numbers:
            assert last["lat"] is None and last["lon"] is None and last["alt_agl_ft"] is None, messages[-1]
        cases[name] = messages
        extended_cases[name] = extended
    return cases, extended_cases


def main():
    simhost, plugin, out = sys.argv[1:4]
    assert harness.port_is_free(), "port 49100 is taken"
    started = time.monotonic()
    if os.path.exists(out):
        os.remove(out)  # a failed run must not leave the last run's recording to the validators
    flight, extended_flight = record_flight(simhost, plugin)
    hostile, extended_hostile = record_hostile(simhost, plugin)
    recording = {"flight": flight, "hostile": hostile,
                 "extended": {"flight": extended_flight, "hostile": extended_hostile}}
    with open(out + ".part", "w", encoding="utf-8") as f:
        json.dump(recording, f, ensure_ascii=False)
    os.replace(out + ".part", out)
    print(f"recorded {len(recording['flight'])} messages of the flight and "
          f"{sum(map(len, recording['hostile'].values()))} of {len(HOSTILE)} hostile cases "
          f"in {time.monotonic() - started:.0f} s")


if __name__ == "__main__":
    main()
