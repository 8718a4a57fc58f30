"""The Windows plugin in the Windows stand-in under Wine, served to real
clients on the Linux side: Python's `websockets` (pinging every second, so
the Winsock path must answer pings) and Node's built-in WebSocket, at the
same time; stop with clients and a half-sent handshake; a taken port.

Usage: test_wine_simhost.py SIMHOST.exe PLUGIN.xpl"""
import asyncio
import json
import os
import socket
import subprocess
import sys
import time
import unittest

import websockets

import wine_harness as wh

SIMHOST = PLUGIN = None
URI = "ws://127.0.0.1:49100"
E2E = os.path.join(wh.HERE, "..", "e2e")


async def receive_for(seconds):
    async with websockets.connect(URI, ping_interval=1, ping_timeout=1) as ws:
        received = []
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            try:
                received.append(await asyncio.wait_for(ws.recv(), timeout=left))
            except asyncio.TimeoutError:
                break
        await ws.close()
        return received, ws.close_code


class WindowsPluginUnderWine(unittest.TestCase):
    def setUp(self):
        self.assertTrue(wh.wait_for_free_port(), "port 49100 stays taken")

    def assertStoppedCleanly(self, code, log):
        self.assertEqual(code, 0, log)
        self.assertEqual(log.count(wh.STARTED), 1, log)
        self.assertEqual(log[-1], wh.STOPPED, log)
        self.assertEqual(wh.running_wine_programs(SIMHOST), [])
        self.assertTrue(wh.port_is_free())

    def test_python_and_node_clients_at_once_then_ctrl_c(self):
        # A hostile aircraft text: the message must stay valid JSON and UTF-8.
        hostile = "sim/aircraft/view/acf_descrip=Tab\there \"q\" \\ <b>"
        with wh.wine_simhost(SIMHOST, PLUGIN, "--time-factor", "20", "--set", hostile) as host:
            node = subprocess.Popen(
                ["node", "--experimental-websocket", "--no-warnings", "node_client.mjs", URI, "4"],
                cwd=E2E, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            received, close_code = asyncio.run(receive_for(4.0))
            node_out, node_err = node.communicate(timeout=60)
            code, log = host.stop()

        self.assertEqual(close_code, 1000)
        self.assertGreaterEqual(len(received), 5)
        for text in received:
            self.assertIsInstance(text, str)  # text frames, valid UTF-8
            obj = wh.check_message(text)
        self.assertEqual(obj["aircraft_title"], "Tab\there \"q\" \\ <b>")

        self.assertEqual(node.returncode, 0, node_err)
        result = json.loads(node_out.strip().splitlines()[-1])
        self.assertEqual(result["code"], 1000)
        self.assertTrue(result["wasClean"])
        self.assertGreaterEqual(len(result["messages"]), 5)
        for m in result["messages"]:
            self.assertEqual(len(wh.check_message(m["text"])), 40)
        self.assertStoppedCleanly(code, log)

    def test_ctrl_c_with_clients_connected_and_a_handshake_half_sent(self):
        async def scenario(host):
            clients = [await websockets.connect(URI, ping_interval=None) for _ in range(3)]
            for ws in clients:
                wh.check_message(await asyncio.wait_for(ws.recv(), 10))
            half = socket.create_connection(("127.0.0.1", wh.PORT))
            half.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-WebSocket-Ke")
            code, log = await asyncio.get_running_loop().run_in_executor(None, host.stop)
            # Told the simulator went away (1001), as a clean close, on
            # Winsock as on Linux.
            for ws in clients:
                await asyncio.wait_for(ws.wait_closed(), 10)
                self.assertEqual(ws.close_code, 1001)
                self.assertEqual(ws.close_reason, "")
            # The half-sent handshake is closed without an answer.
            half.settimeout(10)
            self.assertEqual(half.recv(100), b"")
            half.close()
            return code, log

        with wh.wine_simhost(SIMHOST, PLUGIN) as host:
            code, log = asyncio.run(scenario(host))
        self.assertStoppedCleanly(code, log)

    def test_a_taken_port_fails_the_start_with_the_failure_line(self):
        holder = wh.hold_port()
        try:
            with wh.wine_simhost(SIMHOST, PLUGIN, wait_started=False) as host:
                host.wait_for_line(wh.FAILED)
                code, log = host.wait()
        finally:
            holder.close()
        self.assertNotIn(wh.STARTED, log)
        # Winsock's reason, in the same words as on Linux, right after it.
        self.assertEqual(log[log.index(wh.FAILED) + 1], "Vantorra: port 49100: address already in use")
        self.assertNotEqual(code, 0)
        self.assertEqual(wh.running_wine_programs(SIMHOST), [])


if __name__ == "__main__":
    SIMHOST, PLUGIN = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
