// The monitor page as a person opens it: from disk, in Debian's Chromium. First
// against a server of our own that can send what the plugin never does (broken
// messages, odd digits, nothing at all), then against the real plugin file
// loaded by the stand-in, flying its built-in flight.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { once } from "node:events";
import net from "node:net";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { chromium } from "playwright-core";
import { startFakeServer, SAMPLE, EXTENDED } from "./fake_server.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../..");
const PAGE = process.env.MONITOR_PAGE || path.join(repo, "plugin/bin/VantorraBridge/monitor.html");
const SIMHOST = process.env.SIMHOST || path.join(repo, "build/simhost/simhost");
const PLUGIN = process.env.PLUGIN || path.join(repo, "plugin/bin/VantorraBridge/lin_x64/VantorraBridge.xpl");
const ARTIFACTS = path.join(repo, "tests/artifacts");
const ENDPOINT = "ws://127.0.0.1:49100/extended";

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
async function openMonitor({ init } = {}) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  const watch = { errors: [], dialogs: [], requests: [], sockets: [] };
  page.on("pageerror", (e) => watch.errors.push(e.message));
  page.on("dialog", (d) => { watch.dialogs.push(d.message()); d.dismiss().catch(() => {}); });
  page.on("request", (r) => watch.requests.push(r.url()));
  page.on("websocket", (ws) => watch.sockets.push(ws.url()));
  await page.goto(pathToFileURL(PAGE).href);
  const close = async () => {
    await context.close();
    assert.deepEqual(watch.errors, [], "the page threw");
    assert.deepEqual(watch.dialogs, [], "the page opened a dialog");
    assert.deepEqual(watch.requests, [pathToFileURL(PAGE).href], "the page fetched something besides itself");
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
      let message = EXTENDED;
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
      assert.equal(Object.keys(shown).length, 45);
      for (const [key, raw] of Object.entries(expected)) {
        const value = parsed[key];
        if (typeof value === "boolean") {
          assert.deepEqual([shown[key].flag, shown[key].text], [String(value), value ? "on" : "off"], key);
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

  test("the touchdown card: dashes before the first, the latest after, 'not sent' from a classic stream", async () => {
    const server = startFakeServer();
    await server.ready;
    const { page, close } = await openMonitor();
    const card = () => page.evaluate(() => [...document.querySelectorAll("#group-touchdown .row")].map((r) => {
      const v = r.querySelector(".v");
      return [r.dataset.key, v.textContent, v.title];
    }));
    try {
      await waitState(page, "connected");
      let none = EXTENDED;
      for (const [key, raw] of [["touchdown_count", "0"], ["touchdown_fpm", "null"], ["touchdown_g", "null"],
                                ["touchdown_ias_kts", "null"], ["touchdown_pitch_deg", "null"]]) {
        none = withMember(none, key, raw);
      }
      server.send(none);
      await page.waitForFunction(() => document.getElementById("count").textContent === "1");
      const before = await card();
      assert.deepEqual(before.map(([k, text]) => [k, text]), [
        ["touchdown_count", "0"], ["touchdown_fpm", "–"], ["touchdown_g", "–"], ["touchdown_ias_kts", "–"],
        ["touchdown_pitch_deg", "–"]]);
      assert.match(before[1][2], /no touchdown/);

      server.send(EXTENDED);
      await page.waitForFunction(() => document.getElementById("count").textContent === "2");
      assert.deepEqual((await card()).map(([k, text]) => [k, text]), [
        ["touchdown_count", "2"], ["touchdown_fpm", "-178.2"], ["touchdown_g", "1.30"],
        ["touchdown_ias_kts", "137.0"], ["touchdown_pitch_deg", "4.10"]]);

      // A plugin from before the extended stream answers /extended with the
      // classic members: the card says so, and that is no fault of the message.
      server.send(SAMPLE);
      await page.waitForFunction(() => document.getElementById("count").textContent === "3");
      for (const [key, text, title] of await card()) {
        assert.equal(text, "not sent", key);
        assert.match(title, /older than the extended stream/);
      }
      assert.equal(await page.locator("#warnings").isHidden(), true, "a classic message raised a warning");

      // Some touchdown members but not all is a broken message.
      server.send(withoutMember(EXTENDED, "touchdown_g"));
      await page.waitForFunction(() => document.querySelectorAll("#warn-list li").length === 1);
      assert.match(await page.locator("#warn-list .what").textContent(), /lacks 1 of 45 members: touchdown_g/);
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

      // A stream that goes quiet on an open connection is told apart from a healthy one.
      await page.waitForFunction(() => /^Connected · no message for \d+ s$/.test(document.getElementById("conn").textContent),
                                 null, { timeout: 10000 });
      assert.match(await page.locator("#age").getAttribute("class"), /\bdead\b/);
      server.send(SAMPLE);
      await page.waitForFunction(() => document.getElementById("conn").textContent === "Connected");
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
    P.setTransform = function (...args) { window.__axis[this.canvas.id] = []; return setTransform.apply(this, args); };
    P.fillText = function (text, ...rest) {
      if (this.textAlign === "right") (window.__axis[this.canvas.id] ??= []).push(String(text));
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

  test("with nobody serving it retries ever more slowly, explains why, and connects once a server appears", async () => {
    // A listener that takes each connection and drops it at once: every try
    // fails like a refused one, but the test sees when it came.
    const tries = [];
    const refuser = net.createServer((sock) => { tries.push(Date.now()); sock.destroy(); });
    await new Promise((resolve, reject) => { refuser.once("error", reject); refuser.listen(49100, "127.0.0.1", resolve); });
    const { page, close } = await openMonitor();
    let server;
    try {
      await waitFor(() => tries.length >= 6, "six tries", 30000);
      assert.equal(await stateOf(page), "lost");
      assert.match(await page.locator("#conn").textContent(), /No connection · retrying in \d+\.\d s/);
      assert.equal(await page.locator("#hint").isVisible(), true);
      assert.match(await page.locator("#hint").textContent(), /Vantorra: Failed to start WebSocket server on port 49100/);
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

async function snapshot(page) {
  return page.evaluate(() => ({
    values: Object.fromEntries([...document.querySelectorAll(".row")].map((r) => [r.dataset.key, r.querySelector(".v").textContent])),
    count: Number(document.getElementById("count").textContent),
    positions: Number((/^(\d+) positions/.exec(document.getElementById("track-info").textContent) || [0, 0])[1]),
    track: document.getElementById("track").toDataURL(),
  }));
}

describe("against the real plugin in the stand-in", { skip: !fs.existsSync(SIMHOST) && "no simhost built" }, () => {
  test("connects, follows the flight, shows hostile text as text, and survives the simulator's restart", async () => {
    // Time factor 60: the hour's flight in a minute, airborne after about 8 s.
    const sim = startSimhost(["--time-factor", "60", "--duration", "150", "--control", "--quiet"]);
    const { page, close } = await openMonitor();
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

      // The picture for the README: climbing out, with the track from the gate
      // and the charts behind it.
      await waitFor(async () => {
        const v = (await snapshot(page)).values;
        return v.on_ground === "off" && Number(v.alt_ft) > 15000;
      }, "the climb", 90000);
      await page.waitForTimeout(600);
      fs.mkdirSync(ARTIFACTS, { recursive: true });
      await page.screenshot({ path: path.join(ARTIFACTS, "monitor.png"), fullPage: true });
      if (process.env.MONITOR_UPDATE_DOCS) {
        fs.copyFileSync(path.join(ARTIFACTS, "monitor.png"), path.join(repo, "docs/monitor.png"));
      }
      assert.equal(await page.locator("#warnings").isHidden(), true, "the plugin's messages raised warnings");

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

      // The simulator quits: the page says so and keeps trying. The first
      // "Lost" carries the plugin's going-away code; a slow machine may
      // already show a later retry, which failed without one.
      const log = await sim.stop();
      assert.match(log, /Vantorra: Plugin stopped/);
      await waitState(page, "lost", 10000);
      assert.match(await page.locator("#conn").textContent(), /^Lost (\(code 1001\) )?· retrying in/);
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
