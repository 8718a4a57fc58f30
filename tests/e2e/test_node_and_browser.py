"""The real plugin in the stand-in, against Node's built-in WebSocket client
(lower-case header names, asks for permessage-deflate) and against headless
Chromium (canonical header names, Origin: null from a page on disk; fails the
connection on invalid UTF-8 and waits for the server's Close)."""
import json
import os
import subprocess
import sys
import unittest

import harness

SIMHOST = PLUGIN = None
HERE = os.path.dirname(os.path.abspath(__file__))
URI = "ws://127.0.0.1:49100"


class ForeignClients(unittest.TestCase):
    def run_client(self, command):
        # A hostile aircraft text: the message must stay valid JSON and UTF-8.
        hostile = "sim/aircraft/view/acf_descrip=Tab\there \"q\" \\ <b>"
        with harness.simhost(SIMHOST, PLUGIN, "--time-factor", "20", "--set", hostile) as host:
            out = subprocess.run(command, capture_output=True, text=True, timeout=90, cwd=HERE)
            code, log = host.stop()
        self.assertEqual(out.returncode, 0, out.stderr)
        result = json.loads(out.stdout.strip().splitlines()[-1])
        self.assertEqual(code, 0)
        self.assertEqual(log[-1], harness.STOPPED)
        return result

    def check(self, result):
        self.assertEqual(result["code"], 1000)
        self.assertTrue(result["wasClean"])
        self.assertGreaterEqual(len(result["messages"]), 4)
        self.assertLessEqual(len(result["messages"]), 12)
        for m in result["messages"]:
            obj = harness.check_message(m["text"])
        self.assertEqual(obj["aircraft_title"], "Tab\there \"q\" \\ <b>")

    def run_until_stop(self, command):
        """Runs a client that waits for the server's close, and stops the
        stand-in once the client has a message; returns what it saw."""
        with harness.simhost(SIMHOST, PLUGIN, "--time-factor", "20") as host:
            client = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      text=True, cwd=HERE)
            try:
                first = client.stdout.readline().strip()
                self.assertEqual(first, "open", client.stderr.read() if first == "" else first)
                code, log = host.stop()
                out, err = client.communicate(timeout=60)
            finally:
                if client.poll() is None:
                    client.kill()
                    client.wait()
        self.assertEqual(client.returncode, 0, err)
        self.assertEqual(code, 0)
        self.assertEqual(log[-1], harness.STOPPED)
        return json.loads(out.strip().splitlines()[-1])

    # At stop the plugin says it is going away (1001): the client sees a
    # clean close, not a broken link (1006).
    def test_node_sees_going_away_at_stop(self):
        result = self.run_until_stop(["node", "--experimental-websocket", "--no-warnings",
                                      "node_client.mjs", URI, "0"])
        self.assertEqual(result["code"], 1001)
        self.assertTrue(result["wasClean"])

    def test_chromium_sees_going_away_at_stop(self):
        result = self.run_until_stop(["node", "browser_client.mjs", URI, "0"])
        self.assertEqual(result["code"], 1001)
        self.assertTrue(result["wasClean"])

    def test_node_builtin_websocket(self):
        self.check(self.run_client(["node", "--experimental-websocket", "--no-warnings",
                                    "node_client.mjs", URI, "3"]))

    def test_headless_chromium(self):
        self.check(self.run_client(["node", "browser_client.mjs", URI, "3"]))


if __name__ == "__main__":
    SIMHOST, PLUGIN = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
