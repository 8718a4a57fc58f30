"""The cross-built macOS plugin, read the way dyld and the kernel read it: one
universal file with an arm64 and an x86_64 slice, each a bundle for macOS 11.0
and later that exports the five entry points and nothing else, leaves exactly
the host's calls (those hostsdk/xplm.h declares) to be looked up when the host
loads it, needs no library but libSystem, holds unwind tables that lead every
function to its own frame description (an exception thrown and caught inside
the plugin must not end the host), and, on arm64, carries an ad hoc signature
whose page hashes match the code (Apple Silicon kills a process that maps
unsigned or wrongly signed code).

Usage: check_macho.py PLUGIN.xpl XPLM_H EXPORTS_LIST LLVM_OBJDUMP LLVM_NM LLVM_DWARFDUMP"""
import hashlib
import re
import struct
import subprocess
import sys
import unittest

PLUGIN = XPLM_H = EXPORTS = OBJDUMP = NM = DWARFDUMP = None
SLICES = ("arm64", "x86_64")
# The compact unwind mode that defers to a frame description in __eh_frame.
DWARF_MODE = {"arm64": 0x03000000, "x86_64": 0x04000000}
LIBSYSTEM = "/usr/lib/libSystem.B.dylib"


def header_names(path):
    """The host calls and the entry points as hostsdk/xplm.h declares them."""
    with open(path) as f:
        text = re.sub(r"//.*", "", f.read())
    text = "\n".join(l for l in text.splitlines() if not l.lstrip().startswith("#"))
    calls = set(re.findall(r"\bXPLM_API\b[^;]*?\b(\w+)\s*\(", text))
    entries = set(re.findall(r"\bPLUGIN_API\b[^;]*?\b(\w+)\s*\(", text))
    return calls, entries


def tool(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


class Slice:
    """What llvm-objdump and llvm-nm say about one architecture of the file."""

    def __init__(self, arch):
        self.arch = arch
        self.headers = tool(OBJDUMP, "--macho", "--private-headers", f"--arch={arch}", PLUGIN)
        self.exports = set(re.findall(r"^0x[0-9A-F]+\s+(\S+)", tool(
            OBJDUMP, "--macho", "--exports-trie", f"--arch={arch}", PLUGIN), re.M))
        self.dylibs = re.findall(r"^\t(\S+) \(compatibility", tool(
            OBJDUMP, "--macho", "--dylibs-used", f"--arch={arch}", PLUGIN), re.M)
        self.sections = {m.group(1): (int(m.group(3), 16), int(m.group(2), 16))
                         for m in re.finditer(r"^\s*\d+ (\S+)\s+([0-9a-f]+) ([0-9a-f]+)", tool(
                             OBJDUMP, "--section-headers", f"--arch={arch}", PLUGIN), re.M)}
        self.unwind = [(int(f, 16), int(e, 16)) for f, e in re.findall(
            r"function offset=(0x[0-9a-f]+), encoding(?:\[\d+\])?=(0x[0-9a-f]+)", tool(
                OBJDUMP, "--macho", "--unwind-info", f"--arch={arch}", PLUGIN))]
        self.fdes = {int(o, 16): (int(lo, 16), int(hi, 16)) for o, lo, hi in re.findall(
            r"^([0-9a-f]+) [0-9a-f]+ [0-9a-f]+ FDE cie=[0-9a-f]+ pc=([0-9a-f]+)\.\.\.([0-9a-f]+)",
            tool(DWARFDUMP, "--eh-frame", f"--arch={arch}", PLUGIN), re.M)}
        self.undefined = {}   # name -> where it comes from
        self.defined_external = set()
        for line in tool(NM, "-m", f"--arch={arch}", PLUGIN).splitlines():
            m = re.match(r"\s*\(undefined\) (?:weak )?external (\S+) \((.*)\)$", line)
            if m:
                self.undefined[m.group(1)] = m.group(2)
            elif " external " in line and "non-external" not in line:
                self.defined_external.add(line.split()[-1])

    def load_commands(self, name):
        return [b for b in re.split(r"\nLoad command \d+\n", self.headers)
                if re.search(rf"^\s+cmd {name}$", b, re.M)]


def fat_slices(data):
    """arch name -> (offset, size) from the universal header (big-endian)."""
    magic, count = struct.unpack_from(">II", data, 0)
    assert magic == 0xCAFEBABE, f"not a universal file (magic {magic:#x})"
    names = {0x01000007: "x86_64", 0x0100000C: "arm64"}
    out = {}
    for i in range(count):
        cputype, _, offset, size, _ = struct.unpack_from(">iiIII", data, 8 + 20 * i)
        out[names.get(cputype, hex(cputype))] = (offset, size)
    return out


def code_signature(macho):
    """(dataoff, datasize) of LC_CODE_SIGNATURE in a 64-bit little-endian Mach-O."""
    magic, _, _, _, ncmds = struct.unpack_from("<IiiII", macho, 0)
    assert magic == 0xFEEDFACF, f"not a 64-bit Mach-O (magic {magic:#x})"
    at = 32
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", macho, at)
        if cmd == 0x1D:  # LC_CODE_SIGNATURE
            return struct.unpack_from("<II", macho, at + 8)
        at += size
    return None


class UniversalPlugin(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.host_calls, cls.entry_points = header_names(XPLM_H)
        cls.slices = {a: Slice(a) for a in SLICES}
        with open(PLUGIN, "rb") as f:
            cls.data = f.read()

    def test_the_header_names_the_host_calls_and_five_entry_points(self):
        # Guards the parse that every other check leans on.
        self.assertEqual(len(self.entry_points), 5, self.entry_points)
        self.assertTrue(self.host_calls and all(n.startswith("XPLM") for n in self.host_calls),
                        self.host_calls)
        with open(EXPORTS) as f:
            listed = {l.strip() for l in f if l.strip()}
        self.assertEqual(listed, {"_" + n for n in self.entry_points})

    def test_holds_an_arm64_and_an_x86_64_bundle(self):
        self.assertEqual(sorted(fat_slices(self.data)), sorted(SLICES))
        for arch, s in self.slices.items():
            with self.subTest(arch=arch):
                self.assertRegex(s.headers, r"MH_MAGIC_64\s+\S+\s+\S+\s+\S+\s+BUNDLE\b")

    def test_needs_macos_11_0_and_nothing_older(self):
        for arch, s in self.slices.items():
            with self.subTest(arch=arch):
                [build] = s.load_commands("LC_BUILD_VERSION")
                self.assertRegex(build, r"platform macos\n")
                self.assertRegex(build, r"minos 11\.0\n")
                self.assertEqual(s.load_commands("LC_VERSION_MIN_MACOSX"), [])

    def test_exports_exactly_the_five_entry_points(self):
        want = {"_" + n for n in self.entry_points}
        for arch, s in self.slices.items():
            with self.subTest(arch=arch):
                self.assertEqual(s.exports, want)          # what dyld can find
                self.assertEqual(s.defined_external, want)  # and the symbol table agrees

    def test_leaves_exactly_the_host_calls_to_the_host_and_the_rest_to_libsystem(self):
        want = {"_" + n for n in self.host_calls}
        for arch, s in self.slices.items():
            with self.subTest(arch=arch):
                looked_up = {n for n, src in s.undefined.items() if src == "dynamically looked up"}
                self.assertEqual(looked_up, want)
                others = {n: src for n, src in s.undefined.items() if n not in looked_up}
                self.assertEqual({n for n, src in others.items() if src != "from libSystem"}, set())
                self.assertIn("_socket", others)  # the file really was linked against libSystem

    def test_needs_no_library_but_libsystem(self):
        for arch, s in self.slices.items():
            with self.subTest(arch=arch):
                self.assertEqual(s.dylibs, [LIBSYSTEM])
                self.assertEqual(s.load_commands("LC_RPATH"), [])

    def test_unwind_tables_lead_every_function_to_its_own_frame_description(self):
        # A linker that copies __eh_frame without relocating it (ld64.lld 14
        # does so on x86_64) leaves descriptions of addresses outside the
        # code: an unwinder that follows them ends the process.
        for arch, s in self.slices.items():
            with self.subTest(arch=arch):
                start, size = s.sections["__text"]
                self.assertTrue(s.unwind and s.fdes, "no unwind tables")
                outside = [o for o, (lo, hi) in s.fdes.items()
                           if not start <= lo < hi <= start + size]
                self.assertEqual(outside, [], "descriptions of code that is not there")
                for function, encoding in s.unwind:
                    if encoding & 0x0F000000 == DWARF_MODE[arch]:
                        fde = s.fdes.get(encoding & 0x00FFFFFF)
                        self.assertIsNotNone(fde, f"{function:#x}: no description at its offset")
                        self.assertEqual(fde[0], function, f"{function:#x}: another's description")

    def test_arm64_slice_carries_an_ad_hoc_signature_that_matches_its_pages(self):
        offset, size = fat_slices(self.data)["arm64"]
        macho = self.data[offset:offset + size]
        sig = code_signature(macho)
        self.assertIsNotNone(sig, "no LC_CODE_SIGNATURE")
        dataoff, datasize = sig
        blob = macho[dataoff:dataoff + datasize]
        magic, _, count = struct.unpack_from(">III", blob, 0)
        self.assertEqual(magic, 0xFADE0CC0, "no embedded signature superblob")
        cds = [off for i in range(count)
               for kind, off in [struct.unpack_from(">II", blob, 12 + 8 * i)] if kind == 0]
        self.assertEqual(len(cds), 1, "no code directory")
        cd = blob[cds[0]:]
        (magic, _, _, flags, hash_offset, _, _, n_slots, code_limit, hash_size, hash_type, _,
         page_log2) = struct.unpack_from(">IIIIIIIIIBBBB", cd, 0)
        self.assertEqual(magic, 0xFADE0C02)
        self.assertTrue(flags & 0x2, "not ad hoc")
        self.assertEqual((hash_type, hash_size), (2, 32), "not SHA-256")
        self.assertEqual(code_limit, dataoff, "the signature does not cover the whole code")
        page = 1 << page_log2
        self.assertEqual(n_slots, (code_limit + page - 1) // page)
        for i in range(n_slots):
            got = hashlib.sha256(macho[i * page:min((i + 1) * page, code_limit)]).digest()
            want = cd[hash_offset + 32 * i:hash_offset + 32 * (i + 1)]
            self.assertEqual(got, want, f"page {i} does not match its hash")


if __name__ == "__main__":
    PLUGIN, XPLM_H, EXPORTS, OBJDUMP, NM, DWARFDUMP = sys.argv[1:7]
    unittest.main(argv=sys.argv[:1], verbosity=2)
