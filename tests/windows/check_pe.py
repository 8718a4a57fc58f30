"""The built Windows files, read the way the Windows loader reads them
(objdump -p): the plugin exports exactly the five entry points, undecorated;
it imports the host's calls from XPLM_64.dll and nothing but Windows' own
DLLs besides, so that it loads in a simulator install that has none of
mingw's runtime DLLs; and the stand-in's XPLM_64.dll provides every host call
the plugin may import.

Usage: check_pe.py OBJDUMP PLUGIN.xpl XPLM_64.def STANDIN_XPLM_64.dll SIMHOST.exe"""
import re
import subprocess
import sys
import unittest

OBJDUMP = PLUGIN = DEF = STANDIN = SIMHOST = None

ENTRY_POINTS = {"XPluginStart", "XPluginStop", "XPluginEnable", "XPluginDisable",
                "XPluginReceiveMessage"}

# DLLs every Windows has. Anything else (libstdc++-6.dll, libgcc_s_seh-1.dll,
# libwinpthread-1.dll above all) fails the load with error 126 on a pilot's machine.
SYSTEM_DLLS = {"kernel32.dll", "ws2_32.dll", "msvcrt.dll", "ucrtbase.dll", "advapi32.dll",
               "user32.dll", "iphlpapi.dll", "ntdll.dll", "bcrypt.dll", "shell32.dll"}


class Pe:
    """What objdump -p says about one file: format, exports, imports per DLL."""

    def __init__(self, path):
        text = subprocess.run([OBJDUMP, "-p", path], check=True, capture_output=True,
                              text=True).stdout
        self.path = path
        self.format = re.search(r"file format (\S+)", text).group(1)
        self.characteristics = int(re.search(r"^Characteristics\s+0x([0-9a-f]+)", text,
                                             re.M).group(1), 16)
        m = re.search(r"Export Address Table\s+([0-9a-f]+)\n", text)
        self.export_count = int(m.group(1), 16) if m else 0
        m = re.search(r"\[Ordinal/Name Pointer\] Table\n(.*?)\n\n", text, re.S)
        self.exports = re.findall(r"\[\s*\d+\]\s+(\S+)", m.group(1)) if m else []
        self.imports = {}
        for block in re.split(r"\n\s*DLL Name: ", text)[1:]:
            dll, _, rest = block.partition("\n")
            names = re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\S+)\s*$", rest.split("\n\n")[0], re.M)
            self.imports.setdefault(dll.strip(), []).extend(names)

    def foreign_dlls(self, allowed=()):
        allowed = {a.lower() for a in allowed}
        return sorted(d for d in self.imports
                      if d.lower() not in SYSTEM_DLLS | allowed
                      and not d.lower().startswith("api-ms-win-"))


def def_names(path):
    with open(path) as f:
        lines = [l.split(";")[0].strip() for l in f]
    names = lines[lines.index("EXPORTS") + 1:]
    return {n for n in names if n}


class WindowsFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.plugin, cls.standin, cls.simhost = Pe(PLUGIN), Pe(STANDIN), Pe(SIMHOST)
        cls.host_calls = def_names(DEF)

    def test_plugin_is_a_64_bit_dll(self):
        self.assertEqual(self.plugin.format, "pei-x86-64")
        self.assertTrue(self.plugin.characteristics & 0x2000, "not a DLL")

    def test_plugin_exports_exactly_the_five_entry_points(self):
        # By name and undecorated (no @N, no leading _), and no export by ordinal only.
        self.assertEqual(sorted(self.plugin.exports), sorted(ENTRY_POINTS))
        self.assertEqual(self.plugin.export_count, len(ENTRY_POINTS))

    def test_plugin_imports_only_host_calls_and_system_dlls(self):
        self.assertEqual(self.plugin.foreign_dlls(allowed={"XPLM_64.dll"}), [])
        self.assertIn("XPLM_64.dll", self.plugin.imports)
        imported = set(self.plugin.imports["XPLM_64.dll"])
        self.assertTrue(imported, "no host call imported")
        self.assertLessEqual(imported, self.host_calls)
        self.assertIn("WS2_32.dll", self.plugin.imports)

    def test_standin_provides_every_host_call(self):
        self.assertTrue(self.standin.characteristics & 0x2000, "not a DLL")
        self.assertLessEqual(self.host_calls, set(self.standin.exports))

    def test_standin_runs_without_mingw_runtime_dlls(self):
        self.assertEqual(self.standin.foreign_dlls(), [])
        self.assertEqual(self.simhost.foreign_dlls(allowed={"XPLM_64.dll"}), [])


if __name__ == "__main__":
    OBJDUMP, PLUGIN, DEF, STANDIN, SIMHOST = sys.argv[1:6]
    unittest.main(argv=sys.argv[:1], verbosity=2)
