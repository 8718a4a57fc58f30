"""The release package as a pilot gets it: scripts/package.sh makes the zip
from the built plugins and holds one for each of the three systems and the
monitor page; the Linux and the Windows file taken out of it load and serve in
their stand-ins (simhost, and simhost.exe under Wine), and the macOS file,
which cannot run here, is the universal file that the macOS checks read, byte
for byte. A folder that lacks any of the files gives no package at all.

Usage: test_package.py REPO LINUX_SIMHOST WINDOWS_SIMHOST.exe"""
import asyncio
import os
import shutil
import struct
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

import websockets

import wine_harness as wh

REPO = LINUX_SIMHOST = WINDOWS_SIMHOST = None
# What the plugin folder must hold for a package, as package.sh finds it.
PACKAGED = ["lin_x64/VantorraBridge.xpl", "win_x64/VantorraBridge.xpl", "mac_x64/VantorraBridge.xpl",
            "aircraft-profiles.txt", "monitor.html"]


async def one_message():
    async with websockets.connect("ws://127.0.0.1:49100") as ws:
        return await asyncio.wait_for(ws.recv(), 10)


class ReleasePackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="vantorra-package-")
        dist = os.path.join(cls.tmp.name, "dist")
        out = subprocess.run([os.path.join(REPO, "scripts", "package.sh"), "--no-build"],
                             env=dict(os.environ, VANTORRA_DIST=dist),
                             capture_output=True, text=True, timeout=120)
        assert out.returncode == 0, out.stderr
        with open(os.path.join(REPO, "CMakeLists.txt")) as f:
            version = re.search(r"project\(VantorraBridge VERSION ([0-9.]+)", f.read()).group(1)
        cls.zip_path = os.path.join(dist, f"VantorraBridge-{version}.zip")
        cls.unpacked = os.path.join(cls.tmp.name, "plugins")
        with zipfile.ZipFile(cls.zip_path) as z:
            cls.names = z.namelist()
            z.extractall(cls.unpacked)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def plugin(self, system):
        return os.path.join(self.unpacked, "VantorraBridge", system, "VantorraBridge.xpl")

    def test_holds_the_plugin_folder_with_three_plugins_and_the_install_text(self):
        for name in PACKAGED + ["INSTALL.txt"]:
            self.assertIn(f"VantorraBridge/{name}", self.names)
        # The page the pilot opens is the one built here, not some other file.
        with open(os.path.join(self.unpacked, "VantorraBridge", "monitor.html"), "rb") as f:
            packed = f.read()
        with open(os.path.join(REPO, "plugin", "bin", "VantorraBridge", "monitor.html"), "rb") as f:
            self.assertEqual(packed, f.read())
        # The shipped aircraft profiles, and never a pilot's own file, which an
        # update unpacked over the folder would overwrite.
        self.assertIn("VantorraBridge/aircraft-profiles.txt", self.names)
        self.assertNotIn("VantorraBridge/aircraft-profiles-user.txt", self.names)
        self.assertTrue(all(n.startswith("VantorraBridge/") for n in self.names), self.names)
        with open(os.path.join(self.unpacked, "VantorraBridge", "INSTALL.txt")) as f:
            text = f.read()
        # The log lines word for word as the plugin writes them, with both
        # reasons of a failed start (the refused port's as the Windows plugin
        # words it), and the address a client uses.
        for words in ("win_x64", "lin_x64", "mac_x64", "Resources/plugins",
                      "cross-compilation", "xattr -dr com.apple.quarantine", wh.STARTED, wh.FAILED,
                      "Vantorra: port 49100: address already in use",
                      "Vantorra: port 49100: permission denied (reserved? see netsh int ipv4 show "
                      "excludedportrange protocol=tcp)", "ws://127.0.0.1:49100", '"Connected"'):
            self.assertIn(words, text)

    def test_macos_plugin_is_the_checked_universal_file(self):
        with open(self.plugin("mac_x64"), "rb") as f:
            packed = f.read()
        with open(os.path.join(REPO, "plugin", "bin", "VantorraBridge", "mac_x64",
                               "VantorraBridge.xpl"), "rb") as f:
            self.assertEqual(packed, f.read())
        magic, slices = struct.unpack_from(">II", packed, 0)
        self.assertEqual((magic, slices), (0xCAFEBABE, 2))
        with zipfile.ZipFile(self.zip_path) as z:
            mode = z.getinfo("VantorraBridge/mac_x64/VantorraBridge.xpl").external_attr >> 16
        self.assertEqual(mode & 0o777, 0o755)

    def test_linux_plugin_from_the_package_serves_in_simhost(self):
        self.assertTrue(wh.wait_for_free_port(), "port 49100 stays taken")
        proc = subprocess.Popen([LINUX_SIMHOST, "--plugin", self.plugin("lin_x64"), "--quiet",
                                 "--duration", "4"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        host = wh.WineSimhost(proc, LINUX_SIMHOST)  # the same log reading, without Wine
        try:
            host.wait_for_line(wh.STARTED, timeout=20)
            wh.check_message(asyncio.run(one_message()))
            code, log = host.wait()
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stdout.close()
        self.assertEqual(code, 0, log)
        self.assertEqual(log[-1], wh.STOPPED)

    def test_windows_plugin_from_the_package_serves_in_simhost_exe(self):
        self.assertTrue(wh.wait_for_free_port(), "port 49100 stays taken")
        with wh.wine_simhost(WINDOWS_SIMHOST, self.plugin("win_x64"), "--duration", "6") as host:
            wh.check_message(asyncio.run(one_message()))
            code, log = host.wait()
        self.assertEqual(code, 0, log)
        self.assertEqual(log[-1], wh.STOPPED)


class IncompleteFolder(unittest.TestCase):
    """package.sh in a copy of the tree whose plugin folder lacks one file: a
    package without its page (or a plugin, or the profiles) must not reach a
    pilot, so the script fails, names the file and leaves no zip behind. The
    built folder is copied, not changed, so the package test beside it keeps
    its files."""

    def test_a_missing_file_fails_with_its_name_and_no_package(self):
        built = os.path.join(REPO, "plugin", "bin", "VantorraBridge")
        for missing in PACKAGED:
            with self.subTest(missing), tempfile.TemporaryDirectory(prefix="vantorra-package-") as tmp:
                os.makedirs(os.path.join(tmp, "scripts"))
                shutil.copy2(os.path.join(REPO, "scripts", "package.sh"), os.path.join(tmp, "scripts"))
                shutil.copy2(os.path.join(REPO, "CMakeLists.txt"), tmp)
                shutil.copytree(os.path.join(REPO, "packaging"), os.path.join(tmp, "packaging"))
                folder = os.path.join(tmp, "plugin", "bin", "VantorraBridge")
                for name in PACKAGED:
                    if name != missing:
                        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
                        shutil.copy2(os.path.join(built, name), os.path.join(folder, name))
                dist = os.path.join(tmp, "dist")
                out = subprocess.run([os.path.join(tmp, "scripts", "package.sh"), "--no-build"],
                                     env=dict(os.environ, VANTORRA_DIST=dist),
                                     capture_output=True, text=True, timeout=120)
                self.assertNotEqual(out.returncode, 0, out.stdout)
                self.assertIn(f"package: {folder}/{missing} is missing", out.stderr)
                left = os.listdir(dist) if os.path.isdir(dist) else []
                self.assertEqual(left, [], "a package was written all the same")


if __name__ == "__main__":
    REPO, LINUX_SIMHOST, WINDOWS_SIMHOST = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
