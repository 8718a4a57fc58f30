// The monitor page as a person opens it: from disk, in Debian's Chromium. First
// against a server of our own that can send what the plugin never does (broken
// messages, odd digits, nothing at all), then against the real plugin file
// loaded by the stand-in, flying its built-in flight.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync, execFileSync } from "node:child_process";
import { once } from "node:events";
import net from "node:net";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { chromium } from "playwright-core";
import { startFakeServer, SAMPLE, EXTENDED, FULL, NEW_MEMBERS } from "./fake_server.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../..");
const PAGE = process.env.MONITOR_PAGE || path.join(repo, "plugin/bin/VantorraBridge/monitor.html");
const SIMHOST = process.env.SIMHOST || path.join(repo, "build/simhost/simhost");
const PLUGIN = process.env.PLUGIN || path.join(repo, "plugin/bin/VantorraBridge/lin_x64/VantorraBridge.xpl");
const ARTIFACTS = path.join(repo, "tests/artifacts");
const ENDPOINT = "ws://127.0.0.1:49100/extended";
// The one other request the page may make: asking the port whether a plugin
// that refused its WebSocket is full.
const PROBE = "http://127.0.0.1:49100/";
// A laptop's screen: what a pilot must see without scrolling is tested there.
const VIEWPORT = { width: 1366, height: 768 };

// The page as it will be once its member list has every member of the
// landing record and the flight's operations: a copy with the lines the list
// still lacks added where they belong (none, once they are all in it).
function pageWithEveryMember() {
  const html = fs.readFileSync(PAGE, "utf8");
  const block = /(<script type="application\/json" id="members">\s*)(\[[\s\S]*?\])(\s*<\/script>)/.exec(html);
  assert.ok(block, "no member list in the page");
  const lines = JSON.parse(block[2]);
  for (const [after, line] of NEW_MEMBERS) {
    if (lines.some((l) => l[0] === line[0])) continue;
    const at = lines.findIndex((l) => l[0] === after);
    assert.ok(at >= 0, after);
    lines.splice(at + 1, 0, line);
  }
  const text = "[\n" + lines.map((l) => "  " + JSON.stringify(l)).join(",\n") + "\n]";
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "monitor-"));
  const file = path.join(dir, "monitor.html");
  fs.writeFileSync(file, html.slice(0, block.index) + block[1] + text + block[3] + html.slice(block.index + block[0].length));
  return { file, count: lines.length };
}
const EVERY = pageWithEveryMember();

let browser;
before(async () => {
  const executablePath = process.env.CHROMIUM || execFileSync("sh", ["-c", "command -v chromium"]).toString().trim();
  browser = await chromium.launch({
    executablePath,
    args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
});
after(async () => { await browser?.close(); });

// Opens the page from disk and keeps watch over what it must never do: throw,
// open a dialog (an injected script's favourite), or fetch anything.
async function openMonitor({ init, file = EVERY.file, clock = false } = {}) {
  const context = await browser.newContext({ viewport: VIEWPORT });
  if (init) await context.addInitScript(init);
  if (clock) await context.clock.install();
  const page = await context.newPage();
  const watch = { errors: [], dialogs: [], requests: [], sockets: [] };
  page.on("pageerror", (e) => watch.errors.push(e.message));
  page.on("dialog", (d) => { watch.dialogs.push(d.message()); d.dismiss().catch(() => {}); });
  page.on("request", (r) => watch.requests.push(r.url()));
  page.on("websocket", (ws) => watch.sockets.push(ws.url()));
  await page.goto(pathToFileURL(file).href);
  const close = async () => {
    await context.close();
    assert.deepEqual(watch.errors, [], "the page threw");
    assert.deepEqual(watch.dialogs, [], "the page opened a dialog");
    assert.deepEqual(watch.requests.filter((u) => u !== PROBE), [pathToFileURL(file).href], "the page fetched something besides itself");
    for (const url of watch.sockets) assert.equal(url, ENDPOINT);
  };
  return { page, watch, close };
}

const stateOf = (page) => page.locator("#conn").getAttribute("data-state");
const textOf = (page, key) => page.locator("#v-" + key).textContent();
async function waitState(page, state, timeout = 15000) {
  await page.waitForFunction((s) => document.getElementById("conn").dataset.state === s, state, { timeout });
}
async function waitFor(fn, what, timeout = 15000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}
// Every member's value text, read straight off the message text, for comparison
// with what the page shows.
function rawValues(message) {
  const out = {};
  for (const m of message.matchAll(/"([a-z0-9_]+)":("(?:[^"\\]|\\.)*"|[^,}]+)/g)) out[m[1]] = m[2];
  return out;
}
function withMember(message, key, rawValue) {
  const re = new RegExp('"' + key + '":("(?:[^"\\\\]|\\\\.)*"|[^,}]+)');
  assert.match(message, re);
  return message.replace(re, '"' + key + '":' + rawValue);
}
// The rate's bands as docs/pilots.md names them, once: [lowest sink rate,
// the rate it stays below or null, the word], read off its table.
function bandsOfTheDocs() {
  const text = fs.readFileSync(path.join(repo, "docs/pilots.md"), "utf8");
  const head = "| sink rate at touchdown | the page says | what it means |";
  assert.ok(text.includes(head), "docs/pilots.md has no table of the rate's bands");
  const bands = [];
  for (const line of text.split(head)[1].split("\n").slice(2)) {
    if (!line.startsWith("|")) break;
    const [rate, word] = line.split("|").slice(1, 3).map((c) => c.trim());
    const numbers = [...rate.matchAll(/\d+/g)].map((m) => Number(m[0]));
    const band = /^less than \d+ ft\/min$/.test(rate) ? [-Infinity, numbers[0]]
      : /^\d+ to less than \d+ ft\/min$/.test(rate) ? numbers
      : /^\d+ ft\/min or more$/.test(rate) ? [numbers[0], null] : null;
    assert.ok(band, "a band the test cannot read: " + line);
    bands.push([...band, word]);
  }
  // One after the other, from the softest to the hardest.
  for (let i = 1; i < bands.length; i++) assert.equal(bands[i][0], bands[i - 1][1], JSON.stringify(bands));
  assert.equal(bands.at(-1)[1], null);
  return bands;
}
// The texts the plugin's log lines are made of, read from its source, so
// that what the page tells a pilot to look for is what the log writes.
function pluginLogTexts() {
  const entry = fs.readFileSync(path.join(repo, "plugin/src/host/plugin_entry.cpp"), "utf8");
  const line = (name) => new RegExp("constexpr char " + name + '\\[\\] = "([^"\\\\]*)').exec(entry)[1];
  const posix = fs.readFileSync(path.join(repo, "plugin/src/server/net_posix.cpp"), "utf8");
  const win32 = fs.readFileSync(path.join(repo, "plugin/src/server/net_win32.cpp"), "utf8");
  for (const reason of ["address already in use", "permission denied"]) {
    assert.ok(posix.includes('"' + reason + '"') && win32.includes('"' + reason), reason);
  }
  return { started: line("kStartedLine"), failed: line("kFailedLine"), reason: line("kReasonPrefix") };
}
const RUNWAY_KEYS = ["touchdown_airport", "touchdown_runway", "touchdown_distance_m", "touchdown_centerline_m",
                     "touchdown_runway_remaining_m", "takeoff_airport", "takeoff_runway"];

function withoutMember(message, key) {
  return message.replace(new RegExp(',?"' + key + '":("(?:[^"\\\\]|\\\\.)*"|[^,}]+)'), "").replace("{,", "{");
}

describe("against a server that sends what the test says", () => {
  test("numbers keep the message's digits, flags show on or off, texts stay text", async () => {
    const server = startFakeServer();
    await server.ready;
    const { page, close } = await openMonitor();
    try {
      await waitState(page, "connected");
      // Digits that JSON.parse alone would lose or change: trailing zeros, a
      // negative zero, a non-finite number (null), a large value. And texts
      // that are markup, or empty.
      let message = FULL;
      for (const [key, raw] of [["spoilers_pct", "-0.0"], ["alt_ft", "null"], ["gross_weight_kg", "10000000000.0"],
                                ["sim_rate", "1.00"], ["com2_active_mhz", "121.500"], ["on_ground", "true"],
                                ["lat", "-33.9461"], ["transponder", "400"],
                                ["aircraft_author", '"<i>Demo</i> &amp; Works\\u0007"'], ["livery_path", '""']]) {
        message = withMember(message, key, raw);
      }
      server.send(message);
      await page.waitForFunction(() => document.getElementById("count").textContent === "1");
      const expected = rawValues(message);
      const parsed = JSON.parse(message);
      const shown = await page.evaluate(() => Object.fromEntries(
        [...document.querySelectorAll(".row")].map((r) => {
          const v = r.querySelector(".v");
          return [r.dataset.key, { text: v.textContent, flag: v.dataset.value ?? null, children: v.children.length }];
        })));
      assert.equal(Object.keys(shown).length, EVERY.count);
      for (const [key, raw] of Object.entries(expected)) {
        const value = parsed[key];
        if (value === null && shown[key].text === "–") {
          // past the classic members, null shows as a dash
        } else if (typeof value === "boolean") {
          // A landing's state is said in words, every other flag on or off.
          const words = key === "touchdown_settled" ? ["settling", "settled"] : ["off", "on"];
          assert.deepEqual([shown[key].flag, shown[key].text], [String(value), words[Number(value)]], key);
        } else if (typeof value === "string") {
          assert.equal(shown[key].text, value, key);
        } else {
          assert.equal(shown[key].text, raw, key);
        }
        assert.equal(shown[key].children, 0, key + " holds an element");
      }
      assert.equal(await page.locator("#warnings").isHidden(), true, "a good message raised a warning");
    } finally {
      await close();
      await server.close();
    }
  });

  test("the landing card: dashes before a landing, the record after it, in view; 'not sent' from an older plugin", async () => {
    const server = startFakeServer();
    await server.ready;
    const { page, close } = await openMonitor();
    const card = () => page.evaluate(() => [...document.querySelectorAll("#group-touchdown .row")].map((r) => {
      const v = r.querySelector(".v");
      return [r.dataset.key, v.textContent, v.title];
    }));
    const keys = Object.keys(JSON.parse(FULL)).filter((k) => k.startsWith("touchdown_"));
    try {
      await waitState(page, "connected");
      // Before the flight's first landing: count 0, every other member null.
      let none = FULL;
      for (const key of keys) none = withMember(none, key, key === "touchdown_count" ? "0" : "null");
      server.send(none);
      await page.waitForFunction(() => document.getElementById("count").textContent === "1");
      const before = await card();
      assert.deepEqual(before.map(([k]) => k), keys);
      assert.deepEqual(before.map(([, text]) => text), ["0", ...keys.slice(1).map(() => "–")]);
      assert.match(before[1][2], /no landing yet/);

      // After it: every value as the message writes it, bounces and crab
      // included, and "settled" a flag of its own.
      server.send(FULL);
      await page.waitForFunction(() => document.getElementById("count").textContent === "2");
      const raw = rawValues(FULL);
      const after = Object.fromEntries((await card()).map(([k, text]) => [k, text]));
      for (const key of keys) {
        if (key === "touchdown_settled") assert.equal(after[key], "settled");
        else assert.equal(after[key], raw[key].startsWith('"') ? JSON.parse(raw[key]) : raw[key], key);
      }
      assert.equal(after.touchdown_bounces, "1");
      assert.equal(after.touchdown_crab_deg, "3.40");
      assert.equal(await page.locator('[data-key="touchdown_zulu_sec"] .note').textContent(), "14:05:13.4 UTC");
      // The whole card is on the first screen of a laptop, unscrolled.
      const box = await page.locator("#group-touchdown").boundingBox();
      assert.ok(box.y >= 0 && box.y + box.height <= VIEWPORT.height, "landing card out of view: " + JSON.stringify(box));
      assert.equal(await page.evaluate(() => window.scrollY), 0);
      assert.equal(await page.locator("#warnings").isHidden(), true, "a good message raised a warning");

      // Today's plugin sends the first five of the record: the rest say
      // "not sent", and that is no fault of the message.
      server.send(EXTENDED);
      await page.waitForFunction(() => document.getElementById("count").textContent === "3");
      const older = Object.fromEntries((await card()).map(([k, text, title]) => [k, [text, title]]));
      assert.deepEqual(older.touchdown_fpm, ["-178.2", ""]);
      assert.equal(older.touchdown_bounces[0], "not sent");
      assert.match(older.touchdown_bounces[1], /older than this page/);
      assert.equal(await page.locator("#warnings").isHidden(), true, "today's plugin raised a warning");

      // A plugin from before the extended stream answers /extended with the
      // classic members: the card says so.
      server.send(SAMPLE);
      await page.waitForFunction(() => document.getElementById("count").textContent === "4");
      for (const [key, text, title] of await card()) {
        assert.equal(text, "not sent", key);
        assert.match(title, /older than the extended stream/);
      }
      assert.equal(await page.locator("#warnings").isHidden(), true, "a classic message raised a warning");

      // A classic member missing is a broken message, whatever follows it.
      server.send(withoutMember(FULL, "sim_paused"));
      await page.waitForFunction(() => document.querySelectorAll("#warn-list li").length === 1);
      assert.match(await page.locator("#warn-list .what").textContent(), /lacks 1 of 40 members: sim_paused/);
    } finally {
      await close();
      await server.close();
    }
  });

  test("the landing card says where on the runway, judges the rate in the words of docs/pilots.md and says settling or settled", async () => {
    const server = startFakeServer();
    await server.ready;
    const { page, close } = await openMonitor();
    // The runway's line on a card: [airport, words], or null where the card shows none.
    const said = (id) => page.evaluate((id) => document.getElementById("said-" + id).checkVisibility()
      ? [document.getElementById("said-" + id + "-airport").textContent, document.getElementById("said-" + id + "-runway").textContent]
      : null, id);
    const title = (key) => page.locator("#v-" + key).getAttribute("title");
    let sent = 0;
    const show = async (message) => {
      server.send(message);
      sent++;
      await page.waitForFunction((n) => document.getElementById("count").textContent === String(n), sent);
    };
    try {
      await waitState(page, "connected");
      // Distance and offset as the message writes them, in words: one rule
      // for the sign of each, and an offset that reads 0.0 is on the line.
      const cases = [
        ["412", "1.2", "23L, 412 m past the threshold, 1.2 m right"],
        ["-150", "-3.5", "23L, 150 m short of the threshold, 3.5 m left"],
        ["0", "0.0", "23L, 0 m past the threshold, on the centreline"],
        ["-0", "-0.0", "23L, 0 m past the threshold, on the centreline"],
        ["2741", "-0.1", "23L, 2741 m past the threshold, 0.1 m left"],
        ["-1", "0.1", "23L, 1 m short of the threshold, 0.1 m right"],
      ];
      for (const [along, across, words] of cases) {
        await show(withMember(withMember(FULL, "touchdown_distance_m", along), "touchdown_centerline_m", across));
        assert.deepEqual(await said("touchdown"), ["EDDL", words], along + ", " + across);
      }
      assert.deepEqual(await said("takeoff"), ["LSZH", "34"]);

      // The rate judged at the edges of every band the docs name, the
      // digits beside it as they came; a contact while rising is the softest.
      const bands = bandsOfTheDocs();
      const judged = [];
      for (const [lowest, below, word] of bands) {
        for (const sink of [lowest, below === null ? 1500 : below - 0.1].filter(isFinite)) judged.push([sink, word]);
      }
      judged.push([-12.5, bands[0][2]]);
      for (const [sink, word] of judged) {
        const rate = (-sink).toFixed(1);
        await show(withMember(FULL, "touchdown_fpm", rate));
        assert.deepEqual([await textOf(page, "touchdown_fpm"), await page.locator('[data-key="touchdown_fpm"] .judge').textContent()],
                         [rate, word], "at " + rate + " ft/min");
      }
      await show(withMember(FULL, "touchdown_settled", "false"));
      assert.equal(await textOf(page, "touchdown_settled"), "settling");
      assert.match(await title("touchdown_settled"), /a bounce may still join/);

      // The landing state for the eye: the card as a pilot sees it just after a landing on 23L.
      await show(withMember(FULL, "touchdown_fpm", "-175.7"));
      assert.deepEqual(await said("touchdown"), ["EDDL", "23L, 412 m past the threshold, 1.2 m right"]);
      assert.equal(await page.locator('[data-key="touchdown_fpm"] .judge').textContent(), "kind");
      assert.equal(await textOf(page, "touchdown_settled"), "settled");
      const box = await page.locator("#group-touchdown").boundingBox();
      assert.ok(box.y >= 0 && box.y + box.height <= VIEWPORT.height, "landing card out of view: " + JSON.stringify(box));
      fs.mkdirSync(ARTIFACTS, { recursive: true });
      await page.screenshot({ path: path.join(ARTIFACTS, "monitor-landing.png") });

      // Off every runway after a landing and a take-off: said so, and each row says why it is a dash.
      let off = FULL;
      for (const key of RUNWAY_KEYS) off = withMember(off, key, "null");
      await show(off);
      assert.deepEqual(await said("touchdown"), ["", "not on a runway"]);
      assert.deepEqual(await said("takeoff"), ["", "not on a runway"]);
      for (const key of RUNWAY_KEYS) {
        assert.equal(await textOf(page, key), "–", key);
        assert.match(await title(key), /^not on a runway: no runway of the simulator's airport files holds it/, key);
      }
      // Before the landing and the take-off the same nulls are no news.
      let none = withMember(withMember(off, "touchdown_count", "0"), "takeoff_zulu_sec", "null");
      for (const key of ["touchdown_fpm", "touchdown_settled"]) none = withMember(none, key, "null");
      await show(none);
      assert.deepEqual([await said("touchdown"), await said("takeoff")], [null, null]);
      assert.match(await title("touchdown_runway"), /no landing yet/);
      assert.match(await title("takeoff_runway"), /no take-off yet/);
      assert.equal(await page.locator('[data-key="touchdown_fpm"] .judge').isHidden(), true);
      // A plugin that sends no runway members: nothing about the runway at all.
      let older = FULL;
      for (const key of [...RUNWAY_KEYS, "plugin_version"]) older = withoutMember(older, key);
      await show(older);
      assert.deepEqual([await said("touchdown"), await said("takeoff")], [null, null]);
      assert.equal(await textOf(page, "touchdown_runway"), "not sent");
      assert.equal(await page.locator("#warnings").isHidden(), true, "a good message raised a warning");
    } finally {
      await close();
      await server.close();
    }
  });

  test("the take-off card beside the landing card and the flight's extremes below: dashes before, the record after", async () => {
    const server = startFakeServer();
    await server.ready;
    const { page, close } = await openMonitor();
    const card = (id) => page.evaluate((id) => [...document.querySelectorAll("#group-" + id + " .row")].map((r) => {
      const v = r.querySelector(".v");
      return [r.dataset.key, v.textContent, v.title];
    }), id);
    const all = Object.keys(JSON.parse(FULL));
    const takeoff = all.filter((k) => k.startsWith("takeoff_"));
    const flight = all.slice(all.indexOf("max_g"), all.indexOf("flight_start_zulu_sec") + 1);
    try {
      await waitState(page, "connected");
      // A flight that has not taken off: every take-off member null, and a
      // simulator without the altimeter for the low-speed peak.
      let none = withMember(FULL, "max_ias_below_10000_kts", "null");
      for (const key of takeoff) none = withMember(none, key, "null");
      server.send(none);
      await page.waitForFunction(() => document.getElementById("count").textContent === "1");
      const before = await card("takeoff");
      assert.deepEqual(before.map(([k]) => k), takeoff);
      assert.deepEqual(before.map(([, text]) => text), takeoff.map(() => "–"));
      assert.match(before[0][2], /no take-off yet/);
      const low = (await card("flight")).find(([k]) => k === "max_ias_below_10000_kts");
      assert.equal(low[1], "–");
      assert.match(low[2], /not yet this flight/);

      server.send(FULL);
      await page.waitForFunction(() => document.getElementById("count").textContent === "2");
      const raw = rawValues(FULL);
      const after = await card("takeoff");
      const shown = (k) => raw[k].startsWith('"') ? JSON.parse(raw[k]) : raw[k];
      assert.deepEqual(after.map(([k, text]) => [k, text]), takeoff.map((k) => [k, shown(k)]));
      const extremes = await card("flight");
      assert.deepEqual(extremes.map(([k, text]) => [k, text]), flight.map((k) => [k, raw[k]]));
      assert.equal(await page.locator('[data-key="takeoff_zulu_sec"] .note').textContent(), "12:32:05.6 UTC");
      assert.equal(await page.locator('[data-key="flight_start_zulu_sec"] .note').textContent(), "12:13:20.0 UTC");

      // Beside the landing, both in view on a laptop's first screen; the
      // extremes below them, across the width.
      const landing = await page.locator("#group-touchdown").boundingBox();
      const off = await page.locator("#group-takeoff").boundingBox();
      const below = await page.locator("#group-flight").boundingBox();
      assert.ok(off.x > landing.x + landing.width - 1 && Math.abs(off.y - landing.y) < 1,
                "take-off card not beside the landing card: " + JSON.stringify([landing, off]));
      for (const box of [landing, off]) {
        assert.ok(box.y >= 0 && box.y + box.height <= VIEWPORT.height, "card out of view: " + JSON.stringify(box));
      }
      assert.ok(below.y >= Math.max(landing.y + landing.height, off.y + off.height) - 1, JSON.stringify(below));
      assert.ok(below.width > landing.width + off.width, "the extremes across the width: " + JSON.stringify(below));
      assert.equal(await page.locator("#warnings").isHidden(), true, "a good message raised a warning");
    } finally {
      await close();
      await server.close();
    }
  });

  test("the aircraft card names the profile in use, 'none' for X-Plane's own datarefs, and its name as text", async () => {
    const server = startFakeServer();
    await server.ready;
    const { page, close } = await openMonitor();
    const row = () => page.evaluate(() => {
      const r = document.querySelector('#group-aircraft [data-key="aircraft_profile"] .v');
      return r && [r.textContent, r.title, r.children.length];
    });
    try {
      await waitState(page, "connected");
      server.send(FULL);
      await page.waitForFunction(() => document.getElementById("count").textContent === "1");
      assert.deepEqual(await row(), ["Zibo 737-800", "", 0]);
      server.send(withMember(FULL, "aircraft_profile", "null"));
      await page.waitForFunction(() => document.getElementById("count").textContent === "2");
      assert.deepEqual(await row(), ["none", "no aircraft profile matched: X-Plane's own datarefs", 0]);
      // A pilot's own profile names anything: markup in it stays text.
      server.send(withMember(FULL, "aircraft_profile", JSON.stringify("<b>My</b> A320 & co")));
      await page.waitForFunction(() => document.getElementById("count").textContent === "3");
      assert.deepEqual(await row(), ["<b>My</b> A320 & co", "", 0]);
      assert.equal(await page.locator("#warnings").isHidden(), true, "a good message raised a warning");
    } finally {
      await close();
      await server.close();
    }
  });

  test("the header tells paused, replay and the simulator's clock; the flight deck fits one line", async () => {
    const server = startFakeServer();
    await server.ready;
    const { page, close } = await openMonitor();
    const header = () => page.evaluate(() => {
      const shown = (id) => document.getElementById(id).checkVisibility();
      return {
        paused: shown("badge-paused"), replay: shown("badge-replay"), crashed: shown("badge-crashed"),
        utc: shown("utc-stat") ? document.getElementById("utc").textContent : null,
      };
    });
    try {
      await waitState(page, "connected");
      // Today's plugin: no clock, no deck; paused from the classic member.
      server.send(withMember(EXTENDED, "sim_paused", "true"));
      await page.waitForFunction(() => document.getElementById("count").textContent === "1");
      assert.deepEqual(await header(), { paused: true, replay: false, crashed: false, utc: null });
      const pausedBox = await page.locator("#badge-paused").boundingBox();
      const headerBox = await page.locator("body > header").boundingBox();
      assert.ok(pausedBox.y >= headerBox.y && pausedBox.y + pausedBox.height <= headerBox.y + headerBox.height);
      assert.match(await page.locator("#badge-paused").textContent(), /paused/i);

      server.send(withMember(withMember(FULL, "in_replay", "true"), "crashed", "true"));
      await page.waitForFunction(() => document.getElementById("count").textContent === "2");
      assert.deepEqual(await header(), { paused: false, replay: true, crashed: true, utc: "14:05:30 Z · 24 Dec" });

      // Lights, autopilot, transponder and warnings: one compact row, a
      // warning that is on stands out, a member the version lacks is a dash.
      const deck = await page.evaluate(() => [...document.querySelectorAll("#group-deck .row")].map((r) => {
        const v = r.querySelector(".v");
        return [r.dataset.key, v.textContent, v.classList.contains("alarm") && v.classList.contains("on")];
      }));
      assert.deepEqual(deck.map(([k]) => k), ["beacon_light", "landing_lights", "nav_lights", "strobe_lights", "taxi_light",
        "autopilot_on", "autothrottle_on", "transponder_mode", "overspeed", "stall_warning", "crashed", "doors_open", "pushback"]);
      const shown = Object.fromEntries(deck.map(([k, text, alarm]) => [k, [text, alarm]]));
      assert.deepEqual(shown.transponder_mode, ["alt", false]);
      assert.deepEqual(shown.stall_warning, ["on", true]);
      assert.deepEqual(shown.beacon_light, ["on", false]);
      assert.deepEqual(shown.pushback, ["–", false]);
      const rows = await page.locator("#group-deck .rows").boundingBox();
      assert.ok(rows.height < 60, "the deck takes more than two lines: " + rows.height);
      assert.equal(await page.locator("#warnings").isHidden(), true, "a good message raised a warning");
    } finally {
      await close();
      await server.close();
    }
  });

  test("how a stream ended stays said: the simulator stopped, lost, full, closed by the plugin", async () => {
    // Each case: how the server ends the page's connection, then the header's
    // words and the notice's while the page retries against nobody.
    const cases = [
      ["stopped", (s) => s.closeAll(1001), "stopped", /^Simulator stopped · retrying in/, /simulator stopped/],
      ["lost", (s) => s.close(), "lost", /^Lost · retrying in/, /lost/],
      ["closed for sending too much", (s) => s.closeAll(1008, "sent too much"), "lost",
       /^Closed by the plugin · retrying in/, /closed this page's connection.*sends it too much.*code 1008, “sent too much”/],
    ];
    for (const [name, end, state, header, notice] of cases) {
      const server = startFakeServer();
      await server.ready;
      const { page, close } = await openMonitor();
      try {
        await waitState(page, "connected");
        server.send(FULL);
        await page.waitForFunction(() => document.getElementById("count").textContent === "1");
        assert.equal(await page.locator("main.stale").count(), 0, name);
        end(server);
        await server.close();
        await waitState(page, state);
        assert.match(await page.locator("#conn").textContent(), header, name);
        assert.match(await page.locator("#gone").textContent(), notice, name);
        // The last values stay, dimmed, with their age.
        await page.waitForFunction(() => document.getElementById("main").classList.contains("stale"));
        assert.equal(await textOf(page, "aircraft_icao"), "B738");
        await page.waitForFunction(() => /last ones received, [1-9]\d*\.\d s ago/.test(document.getElementById("gone-age").textContent));
        // Nobody answers the retries: still the same words, never the
        // missing-plugin causes.
        await page.waitForTimeout(1800);
        assert.match(await page.locator("#conn").textContent(), header, name + ", after failed retries");
        assert.equal(await page.locator("#hint").isHidden(), true, name);
      } finally {
        await close();
      }
    }

    // Full: the handshake completes and a Close 1013 follows at once. The
    // page says the plugin is there and full, not missing.
    const full = startFakeServer(49100, { refuse: 1013, reason: "full" });
    await full.ready;
    const { page, close } = await openMonitor();
    try {
      await waitState(page, "full");
      assert.match(await page.locator("#conn").textContent(), /^Plugin full · retrying in/);
      assert.match(await page.locator("#gone").textContent(), /full: 64 programs are connected.*nothing needs reinstalling/);
      assert.equal(await page.locator("#hint").isHidden(), true);
      // Once a place is free, it gets in.
      await full.close();
      const server = startFakeServer();
      await server.ready;
      await page.waitForFunction(() => document.getElementById("count").textContent === "0");
      await waitFor(() => server.clientCount > 0, "the page to connect", 10000);
      server.send(FULL);
      await waitState(page, "connected");
      await page.waitForFunction(() => document.getElementById("gone").hidden);
      await server.close();
    } finally {
      await close();
    }
  });

  test("a plugin too busy to answer with a Close is still said to be full, and only for a while after its last word", async () => {
    // Past the answers it has under way the plugin sends a 503 to every
    // request: the WebSocket fails before its 101, as against a port nobody
    // serves; the page asks the port and reads the 503.
    let server = startFakeServer(49100, { unavailable: true });
    let refuser = null;
    await server.ready;
    const { page, close } = await openMonitor();
    try {
      await waitState(page, "full");
      assert.match(await page.locator("#conn").textContent(), /^Plugin full · retrying in/);
      assert.match(await page.locator("#gone").textContent(), /full: 64 programs are connected.*\(HTTP 503\)/);
      assert.equal(await page.locator("#hint").isHidden(), true);
      // From its first look on: never the causes of a missing plugin.
      await waitFor(() => server.requests.filter((r) => r.webSocket).length >= 3, "three tries", 30000);
      assert.equal(await page.locator("#hint").isHidden(), true);
      assert.ok(server.requests.some((r) => !r.webSocket && r.line === "GET / HTTP/1.1"), "no plain request asked");
      await server.close();

      // Then a Close 1013, and then nobody serves the port: full for a
      // while, then the causes of a missing plugin once no word came for
      // longer than a full plugin keeps silent.
      server = startFakeServer(49100, { refuse: 1013, reason: "full" });
      await server.ready;
      await waitFor(() => server.requests.some((r) => r.webSocket), "a try against the 1013", 10000);
      await page.waitForFunction(() => /code 1013/.test(document.getElementById("gone").textContent));
      await server.close();
      server = null;
      const tries = [];
      refuser = net.createServer((sock) => {
        sock.on("error", () => {});
        sock.once("data", (d) => { if (/^upgrade:\s*websocket/im.test(d.toString("latin1"))) tries.push(Date.now()); sock.destroy(); });
      });
      await new Promise((resolve, reject) => { refuser.once("error", reject); refuser.listen(49100, "127.0.0.1", resolve); });
      // The first silent try has been read once the second comes.
      await waitFor(() => tries.length >= 2, "two silent tries", 30000);
      assert.match(await page.locator("#conn").textContent(), /^Plugin full · retrying in/, "full forgotten at once");
      assert.equal(await page.locator("#hint").isHidden(), true);
      await page.waitForFunction(() => !document.getElementById("hint").hidden, null, { timeout: 60000 });
      // "Lost": the page had a connection, the 1013's.
      assert.match(await page.locator("#conn").textContent(), /^Lost · retrying in/);
    } finally {
      await close();
      await server?.close();
      if (refuser?.listening) await new Promise((resolve) => refuser.close(resolve));
    }
  });

  test("the track starts anew on a new connection and when the aircraft jumps", async () => {
    const positions = () => page.evaluate(() => Number((/^(\d+) positions/.exec(document.getElementById("track-info").textContent) || [0, 0])[1]));
    let server = startFakeServer();
    await server.ready;
    const { page, close } = await openMonitor();
    try {
      await waitState(page, "connected");
      const at = (lat, lon) => withMember(withMember(SAMPLE, "lat", lat.toFixed(4)), "lon", lon.toFixed(4));
      // Flying: 0.002° (about 120 m) a message at 201 kt is a flight.
      for (let i = 0; i < 4; i++) server.send(at(47.4621 + 0.002 * i, 8.5342));
      await waitFor(async () => (await positions()) === 4, "four positions");
      // Moved 300 km between two messages: a new flight, a new track.
      server.send(at(50.0, 8.5));
      await waitFor(async () => (await positions()) === 1, "the track to start anew at the jump");
      server.send(at(50.002, 8.5));
      await waitFor(async () => (await positions()) === 2, "the new track to grow");
      // A new connection: the same.
      server.closeAll(1001);
      await server.close();
      // The page must have seen the end, and be a client of the new server,
      // before its first message is sent: "connected" alone may still be the
      // old connection's state on a slow machine.
      await waitState(page, "stopped");
      server = startFakeServer();
      await server.ready;
      await waitFor(() => server.clientCount > 0, "the page to connect again");
      await waitState(page, "connected");
      server.send(at(50.004, 8.5));
      await waitFor(async () => (await positions()) === 1, "the track to start anew with the connection");
    } finally {
      await close();
      await server.close();
    }
  });

  test("a broken or incomplete message is a visible warning and the page goes on", async () => {
    const server = startFakeServer();
    await server.ready;
    const { page, close } = await openMonitor();
    try {
      await waitState(page, "connected");
      server.send(SAMPLE);
      await page.waitForFunction(() => document.getElementById("count").textContent === "1");

      const broken = SAMPLE.slice(0, 200) + "<script>window.__ran = 1</script>\u0001";
      server.send(broken);
      const noLat = withoutMember(withoutMember(SAMPLE, "lat"), "sim_paused");
      server.send(noLat);
      server.send("[1,2,3]");
      await page.waitForFunction(() => document.querySelectorAll("#warn-list li").length === 3);
      const warnings = await page.$$eval("#warn-list li", (items) => items.map((li) => ({
        what: li.querySelector(".what").textContent,
        text: li.querySelector("pre")?.textContent ?? "",
        elements: li.querySelector("pre")?.children.length ?? 0,
      })));
      // Newest first.
      assert.match(warnings[0].what, /not a JSON object/);
      assert.match(warnings[1].what, /lacks 2 of 40 members: lat, sim_paused/);
      assert.equal(warnings[1].text, noLat);
      assert.match(warnings[2].what, /not valid JSON/);
      // The control byte is drawn as its symbol; the markup is only text.
      assert.equal(warnings[2].text, broken.replace("\u0001", "\u2401"));
      assert.deepEqual(warnings.map((w) => w.elements), [0, 0, 0]);
      assert.equal(await page.evaluate(() => window.__ran), undefined);
      assert.equal(await page.locator("#warnings").isVisible(), true);
      assert.equal(await textOf(page, "lat"), "missing");

      // The same fault again counts up instead of filling the list.
      server.send(noLat);
      await page.waitForFunction(() => document.getElementById("warn-total").textContent === "4");
      assert.equal(await page.locator("#warn-list li").count(), 3);

      // And the next good message shows as usual.
      server.send(withMember(SAMPLE, "lat", "12.3456"));
      await page.waitForFunction(() => document.getElementById("v-lat").textContent === "12.3456");
      assert.equal(await stateOf(page), "connected");

    } finally {
      await close();
      await server.close();
    }
  });

  test("a stream that goes silent on an open connection is amber and says why and what to do", async () => {
    const server = startFakeServer();
    await server.ready;
    const { page, close } = await openMonitor();
    const pill = () => page.evaluate(() => {
      const c = document.getElementById("conn");
      return { state: c.dataset.state, text: c.textContent, background: getComputedStyle(c).backgroundColor };
    });
    try {
      await waitState(page, "connected");
      server.send(FULL);
      await page.waitForFunction(() => document.getElementById("count").textContent === "1");
      const healthy = await pill();
      assert.equal(await page.locator("#gone").isHidden(), true);
      // Nothing more comes: after 5 s the page says so, in amber as a full
      // plugin is, and tells why and what to do.
      await waitState(page, "quiet", 30000);
      await page.waitForFunction(() => /^Connected · no message for \d+ s$/.test(document.getElementById("conn").textContent));
      const silent = await pill();
      // The page's amber, as its warnings and a full plugin show it.
      const amber = await page.evaluate(() => {
        const probe = document.body.appendChild(document.createElement("span"));
        probe.style.backgroundColor = "var(--warn-bg)";
        const color = getComputedStyle(probe).backgroundColor;
        probe.remove();
        return color;
      });
      assert.notEqual(silent.background, healthy.background, "still the healthy green");
      assert.equal(silent.background, amber, "not the page's amber");
      assert.equal(await page.locator("#gone").isVisible(), true, "the explanation is hidden");
      assert.match(await page.locator("#gone-title").textContent(), /^No message for \d+ s$/);
      const why = await page.locator("#gone-text").textContent();
      for (const words of [/loading scenery/, /shows a dialog/, /frozen/, /close the dialog or let the loading finish/,
                           /come back by themselves/, /restart it/]) {
        assert.match(why, words);
      }
      assert.match(await page.locator("#gone-age").textContent(), /last ones received, \d+\.\d s ago/);
      assert.match(await page.locator("#age").getAttribute("class"), /\bdead\b/);
      assert.equal(await page.locator("main.stale").count(), 1, "the old values are not dimmed");
      fs.mkdirSync(ARTIFACTS, { recursive: true });
      await page.screenshot({ path: path.join(ARTIFACTS, "monitor-silent.png") });
      // The next message ends it at once: green, the notice gone, the values bright.
      server.send(FULL);
      await waitState(page, "connected");
      assert.equal((await pill()).text, "Connected");
      assert.equal(await page.locator("#gone").isHidden(), true);
      assert.equal(await page.locator("main.stale").count(), 0);
      assert.equal(await page.locator("#warnings").isHidden(), true, "a good message raised a warning");
    } finally {
      await close();
      await server.close();
    }
  });

  // The value labels of each chart's last drawing, read as the page draws them:
  // a drawing begins with setTransform, and the value axis is the right-aligned text.
  function recordAxisLabels() {
    window.__axis = {};
    const P = CanvasRenderingContext2D.prototype;
    const setTransform = P.setTransform, fillText = P.fillText;
    window.__time = {};
    P.setTransform = function (...args) {
      window.__axis[this.canvas.id] = [];
      window.__time[this.canvas.id] = [];
      return setTransform.apply(this, args);
    };
    P.fillText = function (text, ...rest) {
      if (this.textAlign === "right") (window.__axis[this.canvas.id] ??= []).push(String(text));
      if (this.textAlign === "center" && this.textBaseline === "top") (window.__time[this.canvas.id] ??= []).push(String(text));
      return fillText.call(this, text, ...rest);
    };
  }
  const axisValue = (label) => label.endsWith("k") ? Number(label.slice(0, -1)) * 1000 : Number(label);

  test("the charts' axes read distinct, evenly spaced values at every scale", async () => {
    const jitter = (base, ...d) => d.map((x) => base + x);
    // name, altitudes (ft), ground speeds (kt), the altitude labels expected from the bottom up
    const cases = [
      ["level at FL350", jitter(35000, -2.0, 1.4, 2.0, -0.6, 0.2), jitter(447.3, -0.4, 0.2, 0.3), ["34.90k", "34.95k", "35.00k", "35.05k", "35.10k"]],
      ["level at FL410", jitter(41000, 0.5, -0.5, 0.1), jitter(471.0, 0.1, -0.1, 0), null],
      ["level across 10000 ft", jitter(10000, -3.0, 2.0, -1.0, 3.0), jitter(250.0, 0.6, -0.3, 0), ["9.90k", "9.95k", "10.00k", "10.05k", "10.10k"]],
      ["level at 2000 ft", jitter(2000, -1.0, 0.5, 1.2), jitter(180.0, 0.2, -0.2, 0.1), null],
      ["parked", [1416.0, 1416.0, 1416.0], [0.0, 0.0, 0.0], null],
      ["below sea level", jitter(-1410, -0.5, 0.5, 0), jitter(12.0, 0.4, -0.4, 0), null],
      ["climbing out", [1416.0, 5200.0, 12800.0, 24500.0, 37000.0], [0.0, 150.0, 290.0, 410.0, 452.0], null],
    ];
    const server = startFakeServer();
    await server.ready;
    try {
      for (const [name, alts, speeds, expectedAlt] of cases) {
        const { page, close } = await openMonitor({ init: recordAxisLabels });
        try {
          await waitState(page, "connected");
          const n = Math.max(alts.length, speeds.length);
          for (let i = 0; i < n; i++) {
            const alt = alts[Math.min(i, alts.length - 1)], gs = speeds[Math.min(i, speeds.length - 1)];
            server.send(withMember(withMember(SAMPLE, "alt_ft", alt.toFixed(1)), "gs_kts", gs.toFixed(1)));
          }
          await page.waitForFunction((count) => document.getElementById("count").textContent === String(count), n);
          await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
          const axis = await page.evaluate(() => window.__axis);
          for (const [canvas, values] of [["chart-alt", alts], ["chart-gs", speeds]]) {
            const labels = axis[canvas] ?? [];
            const what = name + ", " + canvas + ": " + JSON.stringify(labels);
            assert.ok(labels.length >= 3, what);
            assert.equal(new Set(labels).size, labels.length, "labels repeat in " + what);
            // What each label says is a value on an even step that spans the data.
            const read = labels.map(axisValue);
            const step = read[1] - read[0];
            assert.ok(step > 0, what);
            for (let i = 1; i < read.length; i++) assert.ok(Math.abs(read[i] - read[i - 1] - step) < step * 1e-6, "uneven in " + what);
            assert.ok(read[0] <= Math.min(...values) && read[read.length - 1] >= Math.max(...values), "the data leave the axis in " + what);
          }
          if (expectedAlt) assert.deepEqual(axis["chart-alt"], expectedAlt, name);
        } finally {
          await close();
        }
      }
    } finally {
      await server.close();
    }
  });

  test("the time axis speaks one unit, seconds or minutes, as the history grows", async () => {
    const server = startFakeServer();
    await server.ready;
    const { page, close } = await openMonitor({ init: recordAxisLabels, clock: true });
    try {
      await waitFor(async () => (await stateOf(page)) === "connected", "the connection");
      const seen = [];
      for (let i = 0; i < 16; i++) {  // four minutes of history, a message every 15 s
        server.send(SAMPLE);
        await waitFor(async () => (await page.locator("#count").textContent()) === String(i + 1), "message " + (i + 1));
        await page.clock.runFor(15000);
        const labels = await page.evaluate(() => window.__time["chart-alt"] ?? []);
        seen.push(labels);
        const units = new Set(labels.filter((l) => l !== "now").map((l) => l.replace(/^−[\d.]+ /, "")));
        assert.ok(units.size <= 1, "mixed units: " + JSON.stringify(labels));
      }
      assert.ok(seen.some((l) => l.some((x) => x.endsWith(" s"))), JSON.stringify(seen));
      assert.ok(seen.some((l) => l.some((x) => x.endsWith(" min"))), JSON.stringify(seen));
    } finally {
      await close();
      await server.close();
    }
  });

  test("with nobody serving it retries ever more slowly, explains why, and connects once a server appears", async () => {
    // A listener that takes each connection and drops it at once: every try
    // fails like a refused one, but the test sees when it came.
    // The page's plain requests that ask whether the port is full come
    // beside its tries and are no tries of their own.
    const tries = [], probes = [];
    const refuser = net.createServer((sock) => {
      sock.on("error", () => {});
      sock.once("data", (d) => {
        (/^upgrade:\s*websocket/im.test(d.toString("latin1")) ? tries : probes).push(Date.now());
        sock.destroy();
      });
    });
    await new Promise((resolve, reject) => { refuser.once("error", reject); refuser.listen(49100, "127.0.0.1", resolve); });
    const { page, close } = await openMonitor();
    let server;
    try {
      await waitFor(() => tries.length >= 6, "six tries", 30000);
      assert.ok(probes.length >= 5, "the page did not ask whether the port is full: " + probes.length);
      assert.equal(await stateOf(page), "lost");
      assert.match(await page.locator("#conn").textContent(), /No connection · retrying in \d+\.\d s/);
      assert.equal(await page.locator("#hint").isVisible(), true);
      // Both causes of a plugin that did not start, and the log lines that tell them apart, as the plugin writes them.
      const hint = (await page.locator("#hint").textContent()).replace(/\s+/g, " ");
      const log = pluginLogTexts();
      for (const text of [log.started, log.failed, log.reason + "address already in use", log.reason + "permission denied",
                          "another program holds port 49100", "Hyper-V, WSL or Docker",
                          "netsh interface ipv4 show excludedportrange protocol=tcp"]) {
        assert.ok(hint.includes(text), "the causes lack " + JSON.stringify(text) + ": " + hint);
      }
      const gaps = tries.slice(1).map((t, i) => t - tries[i]);
      for (let i = 1; i < gaps.length; i++) assert.ok(gaps[i] >= gaps[i - 1] - 150, "delays shrank: " + gaps);
      assert.ok(gaps[0] < 1500, "first retry too slow: " + gaps);
      assert.ok(gaps[gaps.length - 1] >= 3000 && gaps[gaps.length - 1] <= 5500, "delay not capped at a few seconds: " + gaps);

      await new Promise((resolve) => refuser.close(resolve));
      server = startFakeServer();
      await server.ready;
      await waitState(page, "connected", 10000);
      assert.equal(await page.locator("#hint").isHidden(), true);
    } finally {
      await close();
      if (refuser.listening) refuser.close();
      await server?.close();
    }
  });
});

// ---- the real plugin in the stand-in ----------------------------------------

function startSimhost(args) {
  const proc = spawn(SIMHOST, ["--plugin", PLUGIN, ...args], { stdio: ["pipe", "pipe", "pipe"] });
  let out = "";
  proc.stdout.on("data", (d) => { out += d; });
  proc.stderr.on("data", () => {});
  const started = waitFor(() => out.includes("Vantorra: WebSocket server started") || proc.exitCode !== null, "the plugin's start line")
    .then(() => { if (!out.includes("started")) throw new Error("simhost did not start the plugin:\n" + out); });
  return {
    proc, started,
    control(line) { proc.stdin.write(line + "\n"); },
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) {
        proc.kill("SIGTERM");
        await once(proc, "exit");
      }
      return out;
    },
  };
}

// Whether the stand-in gives the plugin an X-Plane folder with airport files
// (its --scenery option), so that its landing and take-off are on runways.
function standInHasAirports() {
  const usage = spawnSync(SIMHOST, ["--help"], { encoding: "utf8" });
  return (usage.stdout + usage.stderr).includes("--scenery");
}

async function snapshot(page) {
  return page.evaluate(() => ({
    values: Object.fromEntries([...document.querySelectorAll(".row")].map((r) => [r.dataset.key, r.querySelector(".v").textContent])),
    count: Number(document.getElementById("count").textContent),
    positions: Number((/^(\d+) positions/.exec(document.getElementById("track-info").textContent) || [0, 0])[1]),
    track: document.getElementById("track").toDataURL(),
  }));
}

describe("against the real plugin in the stand-in", { skip: !fs.existsSync(SIMHOST) && "no simhost built" }, () => {

  test("a plugin whose 64 places are taken is said to be full, and the page gets in when one frees", async () => {
    const sim = startSimhost(["--duration", "120", "--quiet"]);
    const holders = [], tricklers = new Set();
    let stopTrickling = () => {};
    let page, close;
    try {
      await sim.started;
      // 64 programs that finished their handshake and stay: every place taken.
      for (let i = 0; i < 64; i++) {
        const s = net.connect(49100, "127.0.0.1");
        holders.push(s);
        let got = "";
        s.on("data", (d) => { got += d.toString("latin1"); });
        s.on("error", () => {});
        await once(s, "connect");
        s.write("GET / HTTP/1.1\r\nHost: 127.0.0.1:49100\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        await waitFor(() => got.startsWith("HTTP/1.1 101"), "holder " + i + "'s handshake", 10000);
      }
      ({ page, close } = await openMonitor({ file: PAGE }));
      await waitState(page, "full");
      assert.match(await page.locator("#conn").textContent(), /^Plugin full · retrying in/);
      assert.match(await page.locator("#gone").textContent(), /full: 64 programs are connected/);
      assert.equal(await page.locator("#hint").isHidden(), true);
      // Eight programs that trickle their requests, reconnecting whenever
      // the plugin ends them, hold every answer it has under way: the page's
      // tries get the 503 before any 101, and the page still says full.
      let trickling = true;
      const trickle = () => {
        if (!trickling) return;
        const s = net.connect(49100, "127.0.0.1", () => s.write("GET / HTTP/1.1\r\n"));
        tricklers.add(s);
        s.on("error", () => {});
        s.on("close", () => { tricklers.delete(s); trickle(); });
      };
      for (let i = 0; i < 8; i++) trickle();
      stopTrickling = () => { trickling = false; for (const s of tricklers) s.destroy(); };
      await page.waitForFunction(() => /\(HTTP 503\)/.test(document.getElementById("gone").textContent), null, { timeout: 30000 });
      assert.match(await page.locator("#conn").textContent(), /^Plugin full · retrying in/);
      assert.equal(await page.locator("#hint").isHidden(), true);
      stopTrickling();
      holders.pop().destroy();
      await waitState(page, "connected", 30000);
    } finally {
      stopTrickling();
      for (const s of holders) s.destroy();
      if (close) await close();
      const log = await sim.stop();
      assert.match(log, /Vantorra: refused (a client|\d+ clients): full \(1013\)/);
      assert.match(log, /Vantorra: refused (a client|\d+ clients): full \(503\)/);
    }
  });

  test("connects, follows the flight, shows hostile text as text, and survives the simulator's restart", async () => {
    // Time factor 60: the hour's flight in a minute, airborne after about 8 s.
    const sim = startSimhost(["--time-factor", "60", "--duration", "150", "--control", "--quiet"]);
    const { page, close } = await openMonitor({ file: PAGE });
    let sim2;
    try {
      await sim.started;
      await waitState(page, "connected");
      await page.waitForFunction(() => Number(document.getElementById("count").textContent) >= 2);
      assert.equal(await page.locator("#warnings").isHidden(), true, "the plugin's messages raised warnings");
      assert.equal(await textOf(page, "aircraft_icao"), "B738");

      // The flight moves on: positions, values and the drawn track change.
      const first = await snapshot(page);
      await waitFor(async () => {
        const now = await snapshot(page);
        return now.count > first.count + 4 && now.positions > first.positions && now.track !== first.track &&
               now.values.lat !== first.values.lat && now.values.gross_weight_kg !== first.values.gross_weight_kg;
      }, "the flight to move on", 60000);
      const later = await snapshot(page);
      for (const key of ["lat", "lon", "alt_ft", "gs_kts", "com1_active_mhz", "sim_rate"]) {
        assert.match(later.values[key], /^-?\d+\.\d+$/, key);
      }

      // A title from a third-party aircraft file: markup, quotes, an
      // ampersand, control bytes, DEL. It must arrive as the same text, and
      // nothing of it may become part of the page.
      const hostile = `<img src=x onerror="alert(1)"><b>bold</b> "double" 'single' & &amp; \u0001\u001f\t\u007f end`;
      sim.control("set sim/aircraft/view/acf_descrip " +
        hostile.replace(/\\/g, "\\\\").replace(/[\u0000-\u001f\u007f]/g, (c) => "\\x" + c.charCodeAt(0).toString(16).padStart(2, "0")));
      await page.waitForFunction((t) => document.getElementById("v-aircraft_title").textContent === t, hostile, { timeout: 10000 });
      const dom = await page.evaluate(() => ({
        images: document.querySelectorAll("img").length,
        bolds: document.querySelectorAll("b").length,
        children: document.getElementById("v-aircraft_title").children.length,
        escaped: document.querySelector('[data-key="aircraft_title"] .esc').textContent,
      }));
      assert.deepEqual([dom.images, dom.bolds, dom.children], [0, 0, 0]);
      assert.equal(dom.escaped, "as sent: " + JSON.stringify(hostile).replace("\u007f", "\\u007f"));

      // The landing, on the card of its own, as the extended stream has it.
      assert.equal(await textOf(page, "touchdown_count"), "0");
      await page.waitForFunction(() => document.getElementById("v-touchdown_count").textContent === "1",
                                 null, { timeout: 60000 });
      await page.waitForTimeout(1500);  // the load factor's second
      assert.match(await textOf(page, "touchdown_fpm"), /^-\d+\.\d$/);
      assert.ok(Number(await textOf(page, "touchdown_g")) > 1, "the touchdown was felt");
      assert.match(await textOf(page, "touchdown_ias_kts"), /^1\d\d\.\d$/);
      assert.equal(await page.locator("#warnings").isHidden(), true, "the plugin's messages raised warnings");
      // Judged in a word of the docs' bands; and, where the plugin sends the
      // runway, placed on the stand-in's runways in words, or off them when
      // the stand-in gives it no airport files.
      const words = bandsOfTheDocs().map(([, , word]) => word);
      assert.ok(words.includes(await page.locator('[data-key="touchdown_fpm"] .judge').textContent()));
      if ((await textOf(page, "touchdown_runway")) !== "not sent") {
        const said = async (id) => [await page.locator("#said-" + id + "-airport").textContent(),
                                    await page.locator("#said-" + id + "-runway").textContent()];
        const landing = await said("touchdown"), takeoff = await said("takeoff");
        if (standInHasAirports()) {
          assert.equal(landing[0], "EDDL");
          assert.match(landing[1], /^\d\d[LCR]?, \d+ m (past|short of) the threshold, (on the centreline|\d+\.\d m (left|right))$/);
          assert.equal(takeoff[0], "LSZH");
          assert.match(takeoff[1], /^\d\d[LCR]?$/);
        } else {
          assert.deepEqual([landing, takeoff], [["", "not on a runway"], ["", "not on a runway"]]);
        }
      }
      const box = await page.locator("#group-touchdown").boundingBox();
      assert.ok(box.y >= 0 && box.y + box.height <= VIEWPORT.height, "landing card out of view: " + JSON.stringify(box));
      // The take-off the plugin saw an hour of script time before, beside it,
      // and the flight's extremes.
      assert.match(await textOf(page, "takeoff_ias_kts"), /^1\d\d\.\d$/);
      assert.match(await textOf(page, "takeoff_weight_kg"), /^\d{5}$/);
      assert.ok(Number(await textOf(page, "max_ias_kts")) > 250, "the cruise's speed");
      assert.ok(Number(await textOf(page, "airborne_sec")) > 2000, "the flight's hour in the air");
      const off = await page.locator("#group-takeoff").boundingBox();
      assert.ok(off.y >= 0 && off.y + off.height <= VIEWPORT.height, "take-off card out of view: " + JSON.stringify(off));

      sim.control("unset sim/aircraft/view/acf_descrip");
      await page.waitForFunction((t) => document.getElementById("v-aircraft_title").textContent !== t, hostile, { timeout: 10000 });
      await page.waitForTimeout(600);
      // The picture for the README: the first screen of a laptop just after
      // the landing, the track from the gate and the charts behind it.
      fs.mkdirSync(ARTIFACTS, { recursive: true });
      await page.screenshot({ path: path.join(ARTIFACTS, "monitor.png") });
      if (process.env.MONITOR_UPDATE_DOCS) {
        fs.copyFileSync(path.join(ARTIFACTS, "monitor.png"), path.join(repo, "docs/monitor.png"));
      }

      // The simulator quits: the page says so, not that the plugin is
      // missing, through the refused tries that follow.
      const log = await sim.stop();
      assert.match(log, /Vantorra: Plugin stopped/);
      await waitState(page, "stopped", 10000);
      assert.match(await page.locator("#conn").textContent(), /^Simulator stopped · retrying in/);
      await page.waitForTimeout(1500);
      assert.match(await page.locator("#conn").textContent(), /^Simulator stopped · retrying in/);
      assert.equal(await page.locator("#hint").isHidden(), true);
      assert.equal(await page.locator("main.stale").count(), 1, "the last values are not dimmed");
      const before = (await snapshot(page)).count;

      // It comes back: so does the stream, without a reload.
      sim2 = startSimhost(["--duration", "60", "--quiet"]);
      await sim2.started;
      await waitState(page, "connected", 15000);
      await page.waitForFunction((n) => Number(document.getElementById("count").textContent) >= n + 2, before, { timeout: 10000 });
      assert.equal(await page.locator("#hint").isHidden(), true);
      assert.equal(await textOf(page, "aircraft_title").then((t) => t !== hostile), true, "the new simulator's title");
    } finally {
      await close();
      await sim.stop();
      await sim2?.stop();
    }
  });
});
