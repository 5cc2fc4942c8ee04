#!/usr/bin/env node
// Web interface figures: the script bundle's gzipped size (without the
// terminal widget), the time until the page is interactive in Chromium
// against a real velto-harness, and the main-thread task times of Chromium's
// performance trace while splitting to 16 panes and back.
// Usage: node bench/web/bench.mjs [build folder]   (web/dist must be built)
import { readdirSync, readFileSync } from "node:fs";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const build = resolve(process.argv[2] ?? join(root, "build"));
process.env.VELTO_HARNESS ??= join(build, "src/app/velto-harness");
const { distDir, launchBrowser, makeHome, openApp, serveDist } = await import(join(root, "web/tests/browser/rig.mjs"));

const RUNS = 5;

function bundleSize() {
  const assets = join(distDir, "assets");
  let raw = 0;
  let gz = 0;
  for (const f of readdirSync(assets)) {
    if (!f.endsWith(".js") || /xterm/i.test(f)) continue;
    const bytes = readFileSync(join(assets, f));
    raw += bytes.length;
    gz += gzipSync(bytes, { level: 9 }).length;
  }
  return { raw, gz };
}

const seed = {
  projects: [{ id: "p", name: "velto", path: "/tmp", machineId: "local", color: "#5c7cfa" }],
  tabs: { tabs: [{ key: "t", kind: "terminal", projectId: "p" }], layout: { type: "group", id: "g", keys: ["t"], active: "t" }, activeGroupId: "g" },
};

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function interactive(browser, server) {
  const ready = [];
  const shown = [];
  const frame = [];
  for (let i = 0; i < RUNS; i++) {
    const home = makeHome();
    home.writeStore(seed);
    const app = await openApp(browser, server, home);
    await app.page.locator(".tab").first().waitFor();
    const t = await app.page.evaluate(() => {
      const nav = performance.getEntriesByType("navigation")[0];
      const mark = performance.getEntriesByName("velto-ready")[0];
      const first = performance.getEntriesByName("velto-shown")[0];
      return { ready: mark ? mark.startTime : NaN, dcl: nav.domContentLoadedEventEnd, shown: first ? first.startTime : NaN };
    });
    ready.push(t.ready);
    shown.push(t.dcl);
    frame.push(t.shown);
    await app.close();
    home.remove();
  }
  return { ready: median(ready), dcl: median(shown), shown: median(frame) };
}

async function splitFrames(browser, server) {
  const home = makeHome();
  home.writeStore(seed);
  const app = await openApp(browser, server, home, { viewport: { width: 1600, height: 1000 } });
  const { page } = app;
  await page.locator(".tab").first().waitFor();
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", (e) => events.push(...e.value));
  const done = new Promise((ok) => cdp.once("Tracing.tracingComplete", ok));
  await cdp.send("Tracing.start", { categories: "devtools.timeline,disabled-by-default-devtools.timeline", transferMode: "ReportEvents" });
  for (let i = 0; i < 15; i++) {
    await page.keyboard.press("Control+Shift+Backslash");
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  }
  const groups = await page.locator(".group").count();
  for (let i = 0; i < 15; i++) {
    await page.keyboard.press("Control+Shift+KeyW");
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  }
  await cdp.send("Tracing.end");
  await done;
  const main = events.find((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain");
  const tasks = events
    .filter((e) => e.ph === "X" && e.name === "RunTask" && (!main || (e.pid === main.pid && e.tid === main.tid)))
    .map((e) => (e.dur ?? 0) / 1000)
    .sort((a, b) => a - b);
  await app.close();
  home.remove();
  return { groups, tasks: tasks.length, max: tasks.at(-1) ?? 0, p95: tasks[Math.floor(tasks.length * 0.95)] ?? 0, over16: tasks.filter((d) => d > 16).length };
}

const size = bundleSize();
console.log(`bundle (script, gzip -9, without the terminal widget): ${(size.gz / 1024).toFixed(1)} KiB (raw ${(size.raw / 1024).toFixed(1)} KiB)`);
const server = await serveDist();
const browser = await launchBrowser();
try {
  const t = await interactive(browser, server);
  console.log(`interactive, median of ${RUNS} (ms after navigation start): frame on screen and taking input ${t.shown.toFixed(0)}; DOMContentLoaded ${t.dcl.toFixed(0)}; workspace loaded from the real store through the test relay ${t.ready.toFixed(0)}`);
  const f = await splitFrames(browser, server);
  console.log(`split to ${f.groups} panes and back: ${f.tasks} main-thread tasks, longest ${f.max.toFixed(1)} ms, p95 ${f.p95.toFixed(1)} ms, over 16 ms: ${f.over16}`);
} finally {
  await browser.close();
  await server.close();
}
