// Headless Chromium (the system's, on PATH) driven by playwright-core: a page
// opens the WebSocket, collects messages, closes with 1000 and reports. With
// seconds 0 it never closes: it prints "open" at the first message and
// reports once the server has closed.
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

const [uri, seconds] = [process.argv[2], Number(process.argv[3])];
const executablePath = process.env.CHROMIUM || execFileSync("sh", ["-c", "command -v chromium"]).toString().trim();
const browser = await chromium.launch({
  executablePath,
  args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
// A page from disk, as a pilot opens one: Chromium refuses a data: or
// about:blank page access to the loopback address (local network access checks).
const dir = mkdtempSync(join(tmpdir(), "vantorra-browser-"));
const file = join(dir, "client.html");
writeFileSync(file, "<!doctype html><title>client</title>");
try {
  const page = await browser.newPage();
  await page.exposeFunction("reportOpen", () => console.log("open"));
  await page.goto(pathToFileURL(file).href);
  const result = await page.evaluate(([uri, seconds]) => new Promise((resolve) => {
    const ws = new WebSocket(uri);
    const messages = [];
    const started = Date.now();
    ws.onmessage = (event) => {
      if (messages.length === 0 && seconds === 0) window.reportOpen();
      messages.push({ at: Date.now() - started, text: event.data });
    };
    ws.onopen = () => { if (seconds > 0) setTimeout(() => ws.close(1000, "done"), seconds * 1000); };
    ws.onclose = (event) => resolve({ code: event.code, wasClean: event.wasClean, messages });
  }), [uri, seconds]);
  console.log(JSON.stringify(result));
} finally {
  await browser.close();
  rmSync(dir, { recursive: true, force: true });
}
