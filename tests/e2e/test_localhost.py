"""The start line names ws://localhost:49100 while the plugin listens on
127.0.0.1 only. Python websockets, Node's WebSocket and Chromium are each
given that address and must connect and receive messages: with the
machine's own hosts file, and with one that maps localhost to ::1 first and
127.0.0.1 second, as macOS and many Linux systems do (the clients then try
::1, are refused, and go on to 127.0.0.1). The second needs a mount
namespace of its own (unshare -m, as root) and is skipped where there is
none."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

import harness

SIMHOST = PLUGIN = None
HERE = os.path.dirname(os.path.abspath(__file__))
URI = "ws://localhost:49100"

PYTHON_CLIENT = """
import asyncio, json, sys, websockets
async def main():
    async with websockets.connect(sys.argv[1]) as ws:
        texts = [await asyncio.wait_for(ws.recv(), 10) for _ in range(2)]
    print(json.dumps({"messages": [{"text": t} for t in texts]}))
asyncio.run(main())
"""

CLIENTS = {
    "python websockets": ["/usr/bin/python3", "-c", PYTHON_CLIENT, URI],
    "node": ["node", "--experimental-websocket", "--no-warnings", "node_client.mjs", URI, "2"],
    "chromium": ["node", "browser_client.mjs", URI, "2"],
}


def mount_namespace_works():
    try:
        return subprocess.run(["unshare", "-m", "true"], capture_output=True, timeout=10).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


class Localhost(unittest.TestCase):
    def run_clients(self, wrap):
        results = {}
        with harness.simhost(SIMHOST, PLUGIN, "--time-factor", "20") as host:
            for name, command in CLIENTS.items():
                out = subprocess.run(wrap + command, capture_output=True, text=True, timeout=120, cwd=HERE)
                results[name] = (out.returncode, out.stdout, out.stderr)
            code, _ = host.stop()
        self.assertEqual(code, 0)
        for name, (rc, stdout, stderr) in results.items():
            with self.subTest(client=name):
                self.assertEqual(rc, 0, stderr)
                result = json.loads(stdout.strip().splitlines()[-1])
                self.assertGreaterEqual(len(result["messages"]), 2, result)
                for m in result["messages"]:
                    harness.check_message(m["text"])

    def test_with_the_machines_hosts_file(self):
        self.run_clients([])

    def test_with_localhost_mapped_to_ipv6_first(self):
        if not mount_namespace_works():
            self.skipTest("no mount namespace here (unshare -m needs root)")
        with tempfile.NamedTemporaryFile("w", suffix=".hosts", delete=False) as hosts:
            hosts.write("::1 localhost\n127.0.0.1 localhost\n")
        try:
            probe = subprocess.run(["unshare", "-m", "sh", "-c",
                                    'mount --bind "$0" /etc/hosts && getent ahosts localhost', hosts.name],
                                   capture_output=True, text=True, timeout=10)
            self.assertEqual(probe.stdout.split()[0], "::1", probe.stdout + probe.stderr)
            self.run_clients(["unshare", "-m", "sh", "-c",
                              'mount --bind "$0" /etc/hosts && exec "$@"', hosts.name])
        finally:
            os.unlink(hosts.name)


if __name__ == "__main__":
    SIMHOST, PLUGIN = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
