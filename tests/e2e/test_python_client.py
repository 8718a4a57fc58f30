"""The real plugin in the stand-in, against Python's `websockets` client
(Debian's python3-websockets), which pings every second here and drops a
server that does not answer its pings."""
import asyncio
import json
import socket
import subprocess
import sys
import time
import unittest

import websockets

import harness

SIMHOST = PLUGIN = None
URI = "ws://127.0.0.1:49100"


async def receive_for(seconds, **connect_args):
    async with websockets.connect(URI, **connect_args) as ws:
        received = []
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            try:
                text = await asyncio.wait_for(ws.recv(), timeout=left)
            except asyncio.TimeoutError:
                break
            received.append((time.monotonic(), text))
        await ws.close()
        return received, ws.close_code


class PythonClient(unittest.TestCase):
    def setUp(self):
        self.assertTrue(harness.port_is_free(), "port 49100 is taken before the test")

    def test_receives_messages_at_the_tick_rate_with_keepalive_pings(self):
        with harness.simhost(SIMHOST, PLUGIN, "--time-factor", "20") as host:
            received, close_code = asyncio.run(
                receive_for(5.0, ping_interval=1, ping_timeout=1))
            code, log = host.stop()
        self.assertEqual(close_code, 1000)
        for _, text in received:
            self.assertIsInstance(text, str)  # a text frame, valid UTF-8
            harness.check_message(text)
        # Two messages a second, each a new snapshot: 5 s give about 10.
        self.assertGreaterEqual(len(received), 6)
        self.assertLessEqual(len(received), 14)
        self.assertEqual(code, 0)
        self.assertEqual(log.count(harness.STARTED), 1)
        self.assertEqual(log[-1], harness.STOPPED)

    def test_stop_with_clients_connected_and_a_handshake_half_sent(self):
        async def scenario(host):
            clients = [await websockets.connect(URI, ping_interval=None) for _ in range(3)]
            for ws in clients:
                harness.check_message(await asyncio.wait_for(ws.recv(), 5))
            half = socket.create_connection(("127.0.0.1", 49100))
            half.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-WebSocket-Ke")
            started = time.monotonic()
            code, log = await asyncio.get_running_loop().run_in_executor(None, host.stop)
            elapsed = time.monotonic() - started
            # Told the simulator went away, as a clean close: recv ends with
            # ConnectionClosedOK, not the error of a broken link.
            for ws in clients:
                with self.assertRaises(websockets.exceptions.ConnectionClosedOK):
                    while True:
                        await asyncio.wait_for(ws.recv(), 5)
                self.assertEqual(ws.close_code, 1001)
            # The half-sent handshake is closed without an answer.
            half.settimeout(5)
            self.assertEqual(half.recv(100), b"")
            half.close()
            return code, log, elapsed

        with harness.simhost(SIMHOST, PLUGIN) as host:
            code, log, elapsed = asyncio.run(scenario(host))
        self.assertEqual(code, 0)
        self.assertEqual(log[-1], harness.STOPPED)
        self.assertLess(elapsed, 10.0)  # a hang, not a speed figure
        self.assertTrue(harness.port_is_free())

    def test_requests_that_are_no_websocket_get_a_readable_answer(self):
        """A browser or curl pointed at the port gets a 400 that says what
        the port is; a client of another protocol version a 426 naming 13.
        Read with curl, which reported "Empty reply from server" before."""
        def curl(*headers):
            out = subprocess.run(["curl", "-sS", "-i", "--max-time", "10", *headers,
                                  "http://127.0.0.1:49100/"], capture_output=True, timeout=30)
            self.assertEqual(out.returncode, 0, out.stderr)
            head, _, body = out.stdout.partition(b"\r\n\r\n")
            return head.decode().split("\r\n"), body.decode()

        with harness.simhost(SIMHOST, PLUGIN) as host:
            page, page_body = curl()
            upgrade = ["-H", "Connection: Upgrade", "-H", "Upgrade: websocket",
                       "-H", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="]
            old, old_body = curl(*upgrade, "-H", "Sec-WebSocket-Version: 8")
            # The same request with version 13 is a WebSocket: its 101 ends curl's
            # interest (it cannot speak WebSocket), so only the status is read.
            current = subprocess.run(["curl", "-sS", "-i", "--max-time", "3", *upgrade,
                                      "-H", "Sec-WebSocket-Version: 13", "http://127.0.0.1:49100/"],
                                     capture_output=True, timeout=30)
            code, log = host.stop()
        self.assertEqual(page[0], "HTTP/1.1 400 Bad Request")
        self.assertIn("Content-Type: text/plain; charset=utf-8", page)
        self.assertIn("ws://localhost:49100", page_body)
        self.assertIn("monitor.html", page_body)
        self.assertEqual(old[0], "HTTP/1.1 426 Upgrade Required")
        self.assertIn("Sec-WebSocket-Version: 13", old)
        self.assertIn("version 13", old_body)
        self.assertTrue(current.stdout.startswith(b"HTTP/1.1 101 Switching Protocols\r\n"), current.stdout)
        # Each answer names the plugin that gave it.
        server = "Server: VantorraBridge/" + harness.project_version()
        self.assertIn(server, page)
        self.assertIn(server, old)
        self.assertIn(b"\r\n" + server.encode() + b"\r\n", current.stdout.partition(b"\r\n\r\n")[0] + b"\r\n")
        self.assertEqual(code, 0)

    def test_a_client_reads_which_plugin_answers_from_the_handshake(self):
        """The version is where a client has it without a request of its
        own: the 101's Server header, as the library keeps it, and the
        extended stream's last member; the classic stream does not carry it."""
        async def scenario():
            async with websockets.connect(URI, ping_interval=None) as classic, \
                    websockets.connect(URI + "/extended", ping_interval=None) as extended:
                texts = [await asyncio.wait_for(ws.recv(), 5) for ws in (classic, extended)]
                return [ws.response_headers.get_all("Server") for ws in (classic, extended)], texts

        with harness.simhost(SIMHOST, PLUGIN) as host:
            servers, (classic_text, extended_text) = asyncio.run(scenario())
            host.stop()
        version = harness.project_version()
        self.assertEqual(servers, [["VantorraBridge/" + version]] * 2)
        harness.check_message(classic_text)
        self.assertNotIn("plugin_version", classic_text)
        extended = json.loads(extended_text)
        self.assertEqual(list(extended)[-1], "plugin_version")
        self.assertEqual(extended["plugin_version"], version)

    def test_a_taken_port_fails_the_start_with_the_failure_line(self):
        holder = socket.socket()
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # past TIME_WAITs of earlier tests
        holder.bind(("127.0.0.1", 49100))
        holder.listen(1)
        try:
            with harness.simhost(SIMHOST, PLUGIN, wait_started=False) as host:
                host.wait_for_line(harness.FAILED)
                code, log = host.stop()
        finally:
            holder.close()
        self.assertNotIn(harness.STARTED, log)
        self.assertNotEqual(code, 0)


if __name__ == "__main__":
    SIMHOST, PLUGIN = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
