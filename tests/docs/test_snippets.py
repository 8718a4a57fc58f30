"""Every Python, JavaScript, TypeScript and JSON block of README.md and
docs/*.md, taken out of the file as it stands and run against the real plugin
file in the stand-in, so that a snippet a reader copies cannot rot: the
reconnecting clients through a simulator that is missing, starts, quits and
starts again, and against a plugin whose every place is taken; the landing
logger connected before and after a landing; the flight grader through a new
flight; the validators on a message the plugin sent; the TypeScript import compiled with
the tsconfig.json the page gives. A block that no case here claims fails the
test, so a new snippet cannot go untried. Shell and text blocks are commands
and the stand-in's timetable, tried elsewhere.

Arguments: the simhost program, the plugin file."""
import asyncio
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import jsonschema
import websockets

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
import harness  # noqa: E402

SIMHOST = PLUGIN = None
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
KIT_MODULES = os.path.join(REPO, "tests", "clientkit", "node_modules")
RUN = {"python", "js", "ts", "json"}
# The flight touches down at 00:53:33 of script time: a few seconds before it.
BEFORE_TOUCHDOWN = "3206"
NUMBER = r"-?\d+(?:\.\d+)?"  # as JSON.parse and json.loads give it: 35000 or 35000.0
TELEMETRY_LINE = re.compile(rf"^B738 {NUMBER} {NUMBER}$")


def blocks():
    """(file, language, code) of every fenced block, in the files' order."""
    files = ["README.md"] + sorted(os.path.join("docs", f) for f in os.listdir(os.path.join(REPO, "docs"))
                                   if f.endswith(".md"))
    for name in files:
        with open(os.path.join(REPO, name), encoding="utf-8") as f:
            text = f.read()
        for m in re.finditer(r"^```(\w*)\n(.*?)^```$", text, re.M | re.S):
            yield name, m.group(1), m.group(2)


# The blocks the cases below run: file, language, a text its code holds.
CLAIMS = [
    ("README.md", "python", "websockets.connect"),
    ("README.md", "js", "function connect"),
    ("docs/clients.md", "js", "touchdown_count"),
    ("docs/clients.md", "js", "flight_start_zulu_sec"),
    ("docs/clients.md", "json", "compilerOptions"),
    ("docs/clients.md", "ts", "import type"),
    ("docs/messages.md", "python", "jsonschema.validate"),
    ("docs/messages.md", "js", "Ajv2020"),
    ("docs/messages.md", "json", '{"aircraft_icao"'),
    ("docs/messages.md", "json", '...,"sim_rate"'),
    ("docs/messages.md", "json", '...,"touchdown_settled"'),
    ("docs/messages.md", "json", '...,"pushback"'),
    ("docs/messages.md", "json", '...,"airborne_sec"'),
]


def block(name, language, marker):
    """The one block of the file and language whose code holds the marker."""
    assert (name, language, marker) in CLAIMS
    found = [code for f, lang, code in blocks() if f == name and lang == language and marker in code]
    assert len(found) == 1, f"{len(found)} {language} blocks in {name} hold {marker!r}"
    return found[0]


def node_command():
    """node, with the flag Node 20 needs for its WebSocket, as the snippets say."""
    major = int(subprocess.run(["node", "--version"], capture_output=True, text=True).stdout.strip()[1:].split(".")[0])
    return ["node", "--experimental-websocket"] if major < 22 else ["node"]


class Running:
    """A snippet running in its own process, its output read line by line."""

    def __init__(self, args, cwd=None, env=None):
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=cwd,
                                     env=env, stdin=subprocess.DEVNULL)
        self.lines, self._buf = [], b""

    def read(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.proc.stdout], [], [], 0.1)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                if not chunk:
                    return
                self._buf += chunk
                *done, self._buf = self._buf.split(b"\n")
                self.lines += [d.decode("utf-8", "replace") for d in done]
            elif self.proc.poll() is not None:
                return

    def expect(self, pattern, timeout, after=0):
        """Waits for a line past the first `after` that matches; returns its index."""
        deadline = time.monotonic() + timeout
        while True:
            for i in range(after, len(self.lines)):
                if re.search(pattern, self.lines[i]):
                    return i
            if time.monotonic() > deadline or self.proc.poll() is not None:
                self.read(0.2)
                raise AssertionError(f"no line like {pattern!r} (exit {self.proc.poll()}): {self.lines[-30:]!r}")
            self.read(0.2)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()


# The snippets' own waits, told and cut short: a line "wait N" with the wait
# the snippet asked for, then a twentieth of it, so that the back-off shows in
# seconds. Only the snippet's own calls: the libraries' timers are left alone
# (Python: the caller is the snippet's module; JavaScript: a module-scope
# setTimeout shadows the global one in that module only).
WAITS_TOLD = {
    "python": """import asyncio as _asyncio, sys as _sys
_sleep = _asyncio.sleep
def _told(delay, *args, **kwargs):
    if _sys._getframe(1).f_globals.get("__name__") == "__main__":
        print(f"wait {delay:g}", flush=True)
        delay /= 20
    return _sleep(delay, *args, **kwargs)
_asyncio.sleep = _told
""",
    "js": """const setTimeout = (callback, ms, ...args) => {
  console.log(`wait ${ms}`);
  return globalThis.setTimeout(callback, ms / 20, ...args);
};
""",
}

# Takes every place the plugin has, 64, and keeps reading, so that the plugin
# serves each; says "full" once each has had a message. One connection at a
# time: the plugin's backlog is 4, and connections past it wait for the
# kernel's retries, seconds apart.
FILL = """import asyncio, websockets
async def main():
    held = [await websockets.connect("ws://127.0.0.1:49100", open_timeout=60) for _ in range(64)]
    await asyncio.gather(*(ws.recv() for ws in held))
    print("full", flush=True)
    async def drain(ws):
        async for _ in ws:
            pass
    await asyncio.gather(*(drain(ws) for ws in held))
asyncio.run(main())
"""


def stand_in(*extra):
    return harness.simhost(SIMHOST, PLUGIN, *extra)


def one_message(path="/extended"):
    async def take():
        async with websockets.connect("ws://127.0.0.1:49100" + path) as ws:
            return await ws.recv()
    return asyncio.run(take())


class Snippets(unittest.TestCase):
    def setUp(self):
        self.assertTrue(harness.port_is_free(), "port 49100 is taken; run in a network namespace of its own")
        self.tmp = tempfile.mkdtemp(prefix="snippets-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def write(self, name, text):
        path = os.path.join(self.tmp, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def through_a_simulator_that_comes_and_goes(self, client, ended):
        """The client started with no simulator, then one that starts, quits
        (Close 1001) and starts again: it must print telemetry both times."""
        try:
            time.sleep(1.5)  # refused at least once
            self.assertIsNone(client.proc.poll(), f"the client gave up: {client.lines!r}")
            with stand_in("--start-at", "1600") as host:
                first = client.expect(TELEMETRY_LINE, 15)
                host.stop()  # as the simulator quits: Close 1001
            client.expect(ended, 10, after=first)
            time.sleep(1.0)  # refused again while the simulator is away
            mark = len(client.lines)
            with stand_in("--start-at", "1600"):
                client.expect(TELEMETRY_LINE, 25, after=mark)
        finally:
            client.stop()

    def test_the_readme_s_python_client_reconnects(self):
        code = block("README.md", "python", "websockets.connect")
        client = Running([PYTHON, "-u", "-c", code])
        self.through_a_simulator_that_comes_and_goes(client, r"^no stream: ")
        self.assertTrue(any(line.startswith("no stream: ") for line in client.lines), client.lines)

    def test_the_readme_s_javascript_client_reconnects_on_node(self):
        # Node 20 reports a refused connection with `error` alone: a client
        # that retried only on `close` would have exited 0 before the
        # simulator came.
        code = block("README.md", "js", "function connect")
        client = Running(node_command() + [self.write("client.mjs", code)])
        self.through_a_simulator_that_comes_and_goes(client, r"^closed 1001$")

    def test_the_readme_s_clients_back_off_from_a_full_plugin(self):
        # A full plugin completes the handshake, then closes with 1013: a
        # client that started its wait again on the open would knock once a
        # second for as long as the plugin stays full. Each wait must double
        # up to the half minute, and start again at a second once a message
        # has come.
        cases = [
            ("python", "websockets.connect", lambda code: [PYTHON, "-u", "-c", WAITS_TOLD["python"] + code],
             r"^no stream: .*1013", 1),
            ("js", "function connect",
             lambda code: node_command() + [self.write("client.mjs", WAITS_TOLD["js"] + code)],
             r"^closed 1013$", 1000),
        ]
        for language, marker, command, refused, second in cases:
            with self.subTest(language), stand_in("--start-at", "1600") as host:
                code = block("README.md", language, marker)
                fill = Running([PYTHON, "-u", "-c", FILL])
                client = None
                try:
                    fill.expect(r"^full$", 60)
                    client = Running(command(code))
                    lines = client.lines[:client.expect(rf"^wait {30 * second}$", 60) + 1]
                    waits = [int(line.split()[1]) for line in lines if line.startswith("wait ")]
                    self.assertEqual(waits, [w * second for w in (1, 2, 4, 8, 16, 30)], lines)
                    # Every wait followed a refusal that said why.
                    self.assertEqual(sum(bool(re.search(refused, line)) for line in lines), len(waits), lines)
                    fill.stop()  # the places free: the client gets in at its next try
                    served = client.expect(TELEMETRY_LINE, 60)
                    host.stop()  # Close 1001: the next wait is a second again
                    client.expect(rf"^wait {second}$", 20, after=served)
                finally:
                    fill.stop()
                    if client:
                        client.stop()

    def test_the_landing_logger_logs_the_landing_once_and_not_an_old_one(self):
        code = block("docs/clients.md", "js", "touchdown_count")
        path = self.write("landings.mjs", code)
        with stand_in("--start-at", BEFORE_TOUCHDOWN):
            before = Running(node_command() + [path])
            try:
                at = before.expect(rf"^touchdown \d+: -{NUMBER} fpm, {NUMBER} g at {NUMBER} kt$", 40)
                count = int(re.match(r"touchdown (\d+)", before.lines[at]).group(1))
                self.assertEqual(count, 1, before.lines)
                # Connected after the landing: it is not news.
                after = Running(node_command() + [path])
                try:
                    after.read(4.0)
                    self.assertIsNone(after.proc.poll(), after.lines)
                    self.assertEqual(after.lines, [], "an old landing logged as new")
                finally:
                    after.stop()
                self.assertEqual(len(before.lines), 1, before.lines)
            finally:
                before.stop()

    def test_the_flight_grader_grades_a_leg_when_the_next_begins(self):
        code = block("docs/clients.md", "js", "flight_start_zulu_sec")
        path = self.write("grade.mjs", code)
        # In the cruise, where the record began at the plugin's start: a new
        # flight from the gate ends that leg, which had no take-off.
        with harness.simhost(SIMHOST, PLUGIN, "--start-at", "1500", control=True) as host:
            grader = Running(node_command() + [path])
            try:
                grader.read(3.0)
                self.assertEqual(grader.lines, [], "a leg graded before it ended")
                host.control("newflight")
                at = grader.expect(r"^leg from no take-off: ", 20)
                self.assertEqual(len(grader.lines), at + 1, grader.lines)
            finally:
                grader.stop()

    def test_the_validators_take_the_plugin_s_message_and_refuse_a_broken_one(self):
        python = block("docs/messages.md", "python", "jsonschema.validate")
        ajv = block("docs/messages.md", "js", "Ajv2020")
        with stand_in():
            text = one_message("/")
        broken = json.dumps({k: v for k, v in json.loads(text).items() if k != "lat"})
        for message, ok in [(text, True), (broken, False)]:
            run = subprocess.run([PYTHON, "-c", f"text = {message!r}\n" + python], cwd=REPO,
                                 capture_output=True, text=True, timeout=60)
            self.assertEqual(run.returncode == 0, ok, run.stderr)
            if not ok:
                self.assertIn("jsonschema.exceptions.ValidationError", run.stderr)
        # Ajv's as the snippet imports it: the schema beside the code.
        shutil.copy(os.path.join(REPO, "docs", "telemetry.schema.json"), self.tmp)
        os.symlink(KIT_MODULES, os.path.join(self.tmp, "node_modules"))
        path = self.write("validate.mjs", ajv + "\nprocess.exit(validate(JSON.parse(process.env.TEXT)) ? 0 : 3);\n")
        for message, code in [(text, 0), (broken, 3)]:
            run = subprocess.run(["node", path], cwd=self.tmp, capture_output=True, text=True, timeout=60,
                                 env={**os.environ, "TEXT": message})
            self.assertEqual(run.returncode, code, run.stderr)

    def test_the_typescript_import_compiles_in_an_es_module_project(self):
        tsconfig = block("docs/clients.md", "json", "compilerOptions")
        code = block("docs/clients.md", "ts", "import type")
        shutil.copy(os.path.join(REPO, "docs", "telemetry.d.ts"), self.tmp)
        self.write("package.json", '{"type": "module"}\n')
        self.write("tsconfig.json", tsconfig)
        tsc = [os.path.join(KIT_MODULES, "typescript", "bin", "tsc"), "-p", self.tmp, "--noEmit"]
        self.write("client.ts", code)
        run = subprocess.run(tsc, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        # The form the page warns of fails there, as it says.
        self.write("client.ts", code.replace('"./telemetry.js"', '"./telemetry"'))
        run = subprocess.run(tsc, capture_output=True, text=True, timeout=120)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("Relative import paths need explicit file extensions", run.stdout)

    def test_the_example_messages_are_what_the_schemas_say(self):
        classic = json.load(open(os.path.join(REPO, "docs", "telemetry.schema.json"), encoding="utf-8"))
        extended = json.load(open(os.path.join(REPO, "docs", "telemetry-extended.schema.json"), encoding="utf-8"))
        whole = block("docs/messages.md", "json", '{"aircraft_icao"')
        jsonschema.validate(json.loads(whole), classic)
        self.assertEqual(list(json.loads(whole)), list(classic["properties"]))
        # A part of a message: its members are the extended schema's, in order
        # and one after the other; the end of a message its last.
        keys = list(extended["properties"])
        for marker, last in [('...,"sim_rate"', False), ('...,"touchdown_settled"', False), ('...,"pushback"', True),
                             ('...,"airborne_sec"', True)]:
            with self.subTest(marker):
                part = block("docs/messages.md", "json", marker)
                members = json.loads("{" + part.strip()[4:])
                first = keys.index(next(iter(members)))
                self.assertEqual(list(members), keys[first:first + len(members)])
                if last:
                    self.assertEqual(list(members)[-1], keys[-1])
                for key, value in members.items():
                    jsonschema.validate(value, extended["properties"][key])

    def test_every_block_is_run_by_a_case(self):
        left = [(name, lang, code.splitlines()[0]) for name, lang, code in blocks()
                if lang in RUN and sum(name == f and lang == l and m in code for f, l, m in CLAIMS) != 1]
        self.assertEqual(left, [], "blocks no case here runs, or more than one claims")
        unknown = sorted({lang for _, lang, _ in blocks()} - RUN - {"sh", "text"})
        self.assertEqual(unknown, [], "blocks of a language this test does not know")


def slug(heading):
    """The anchor a heading gets where the files are read (GitHub's rule)."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


class Links(unittest.TestCase):
    """The README's split into files for one reader each works only if the
    links between them lead somewhere."""

    def test_every_relative_link_names_a_file_and_heading_that_exist(self):
        files = ["README.md"] + [os.path.join("docs", f) for f in os.listdir(os.path.join(REPO, "docs"))
                                 if f.endswith(".md")]
        broken = []
        for name in files:
            with open(os.path.join(REPO, name), encoding="utf-8") as f:
                text = re.sub(r"^```.*?^```$", "", f.read(), flags=re.M | re.S)
            for target in re.findall(r"\]\(([^)\s]+)\)", text):
                if re.match(r"[a-z]+:", target):
                    continue
                path, _, anchor = target.partition("#")
                full = os.path.normpath(os.path.join(REPO, os.path.dirname(name), path)) if path else \
                    os.path.join(REPO, name)
                if not os.path.exists(full):
                    broken.append((name, target))
                elif anchor:
                    with open(full, encoding="utf-8") as f:
                        anchors = {slug(h) for h in re.findall(r"^#+ (.+)$", f.read(), re.M)}
                    if anchor not in anchors:
                        broken.append((name, target))
        self.assertEqual(broken, [])


class BuildPackages(unittest.TestCase):
    """docs/building.md names the Debian packages of each build; the script
    that installs them is the list that is used, so the page's copy must name
    the same packages, besides the ones the script leaves to the machine."""
    LEFT_TO_THE_MACHINE = {"g++", "cmake", "libgtest-dev", "libbenchmark-dev", "python3"}

    def test_the_page_names_the_packages_the_install_script_installs(self):
        with open(os.path.join(REPO, "scripts", "install-test-deps.sh"), encoding="utf-8") as f:
            script = f.read()
        listed = re.search(r"^packages=\((.*?)^\)", script, re.M | re.S).group(1)
        installed = {name for line in listed.splitlines() for name in line.split("#")[0].split()}
        for extra in re.findall(r"packages\+=\(([^)]*)\)", script):
            installed |= set(extra.split())
        with open(os.path.join(REPO, "docs", "building.md"), encoding="utf-8") as f:
            page = f.read()
        section = re.search(r"^## What to install\n(.*?)(?=^## )", page, re.M | re.S).group(1)
        rows = [line.split("|")[2] for line in section.splitlines() if line.startswith("| ") and "---" not in line][1:]
        named = {n for row in rows for n in re.findall(r"`([^`]+)`", row) if re.fullmatch(r"[a-z0-9][a-z0-9.+-]*", n)}
        self.assertIn("wine64", installed)  # the script's list was found
        self.assertEqual(named - self.LEFT_TO_THE_MACHINE, installed)
        self.assertLessEqual(self.LEFT_TO_THE_MACHINE, named)


if __name__ == "__main__":
    SIMHOST, PLUGIN = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
