#!/usr/bin/env node
// Chat tab figures in Chromium against a real velto-harness and the claude
// stand-in: opening a stored conversation of 2,000 items (time from the
// transcript's answer reaching the page to the frame that shows it), then
// streaming 5,000 deltas into transcripts of 100 to 5,000 items (main-thread
// task times from Chromium's performance trace, and what the tasks spent
// their time on).
// Usage: node bench/web/chat_bench.mjs [build folder]   (web/dist must be built)
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const build = resolve(process.argv[2] ?? join(root, "build"));
process.env.VELTO_HARNESS ??= join(build, "src/app/velto-harness");
const { launchBrowser, makeHome, openApp, serveDist } = await import(join(root, "web/tests/browser/rig.mjs"));

const ITEMS = 2000;
const STREAM_SIZES = (process.env.VELTO_BENCH_ITEMS ?? "100,1000,2000,5000").split(",").map(Number);
const DELTAS = 5000;
const RUNS = 5;
const ID = "bench-0001-conversation";
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function transcript(items) {
  const lines = [];
  for (let i = 0; i < items / 2; i++) {
    lines.push({ type: "user", message: { role: "user", content: `Pregunta ${i}: ¿qué hace la función número ${i}?` }, timestamp: "2026-12-15T10:00:00Z" });
    lines.push({ type: "assistant", message: { content: [{ type: "text", text: `La función **${i}** devuelve \`${i * 2}\`.\n\n- uno\n- dos\n\n| a | b |\n|---|---|\n| ${i} | ${i + 1} |` }] } });
  }
  return lines.map((l) => JSON.stringify(l)).join("\n") + "\n";
}

function prepare(items) {
  const home = makeHome();
  const project = mkdtempSync(join(tmpdir(), "velto-chat-bench-"));
  writeFileSync(join(home.home, ".profile"), `PATH="${join(root, "tests/standins/chat")}:$PATH"; export PATH\n`);
  const dir = join(home.home, ".claude", "projects", "-bench");
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, ID + ".jsonl"), transcript(items));
  home.writeStore({
    projects: [{ id: "p", name: "bench", path: project, machineId: "local", color: "#5c7cfa" }],
    tabs: { tabs: [{ key: "c", kind: "chat", projectId: "p", agent: "claude", resume: ID }], layout: { type: "group", id: "g", keys: ["c"], active: "c" }, activeGroupId: "g" },
  });
  return { home, project };
}

/** Notes, in the page, when each answer arrives and when the transcript's items are first on screen. */
function instrument(last) {
  window.__arrivals = {};
  let inner;
  Object.defineProperty(window, "__veltoReceive", {
    configurable: true,
    get: () => (inner ? (m) => {
      const msg = typeof m === "string" ? JSON.parse(m) : m;
      if (msg && typeof msg.id === "number") window.__arrivals[msg.id] = performance.now();
      return inner(m);
    } : undefined),
    set: (f) => (inner = f),
  });
  const watch = () => {
    if (window.__painted) return;
    // The conversation's last question on screen: its end is what the tab shows first.
    if (document.querySelector(".item-user") && [...document.querySelectorAll(".item-user")].some((e) => e.textContent.startsWith(`Pregunta ${last}:`))) {
      window.__committed = performance.now();
      requestAnimationFrame(() => requestAnimationFrame((t) => (window.__painted = t)));
      return;
    }
    requestAnimationFrame(watch);
  };
  requestAnimationFrame(watch);
}

async function open(browser, server, items = ITEMS) {
  const { home, project } = prepare(items);
  const app = await openApp(browser, server, home, { viewport: { width: 1400, height: 900 }, quiet: true, init: { content: `(${instrument})(${items / 2 - 1})` } });
  return { app, done: async () => { await app.close(); home.remove(); rmSync(project, { recursive: true, force: true }); } };
}

async function firstPaint(browser, server) {
  const { app, done } = await open(browser, server);
  try {
    await app.page.waitForFunction(() => window.__painted, null, { timeout: 30000 });
    const call = app.calls.find((c) => c.cmd === "claude_transcript");
    return await app.page.evaluate((id) => ({ answer: window.__arrivals[id], painted: window.__painted, committed: window.__committed }), call.id);
  } finally {
    await done();
  }
}

// Trace events whose own time is summed per name, to show where the tasks go.
const KINDS = ["FunctionCall", "TimerFire", "EventDispatch", "UpdateLayoutTree", "Layout", "PrePaint", "Paint", "Layerize", "UpdateLayer", "HitTest", "MinorGC", "MajorGC", "ParseHTML"];

async function streaming(browser, server, items) {
  const { app, done } = await open(browser, server, items);
  const { page } = app;
  try {
    await page.waitForFunction(() => window.__painted, null, { timeout: 30000 });
    await page.locator('.chat-view[data-status="idle"]').waitFor({ timeout: 15000 });
    const filled = await page.waitForFunction((n) => document.querySelectorAll(".chat-item").length >= n && performance.now(), items, { timeout: 60000 });
    const all = (await filled.jsonValue()) - (await page.evaluate(() => window.__painted));
    const cdp = await page.context().newCDPSession(page);
    const events = [];
    cdp.on("Tracing.dataCollected", (e) => events.push(...e.value));
    const traced = new Promise((ok) => cdp.once("Tracing.tracingComplete", ok));
    await cdp.send("Tracing.start", { categories: "devtools.timeline,disabled-by-default-devtools.timeline", transferMode: "ReportEvents" });
    const box = page.locator(".composer-text");
    await box.fill(`stream ${DELTAS}`);
    const t0 = Date.now();
    await box.press("Enter", { timeout: 300000 });
    await page.waitForFunction((n) => document.querySelectorAll(".item-result").length >= 1 && document.querySelector('.chat-view[data-status="idle"]') && document.querySelectorAll(".chat-item").length >= n, items + 3, { timeout: 120000 });
    const wall = Date.now() - t0;
    await cdp.send("Tracing.end");
    await traced;
    const main = events.find((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain");
    const onMain = (e) => !main || (e.pid === main.pid && e.tid === main.tid);
    const tasks = events.filter((e) => e.ph === "X" && e.name === "RunTask" && onMain(e)).map((e) => (e.dur ?? 0) / 1000).sort((a, b) => a - b);
    const frames = events.filter((e) => e.name === "Commit" || e.name === "DrawFrame").length;
    const spent = {};
    for (const e of events) if (e.ph === "X" && onMain(e) && KINDS.includes(e.name)) spent[e.name] = (spent[e.name] ?? 0) + (e.dur ?? 0) / 1000;
    return { all, wall, tasks: tasks.length, p95: tasks[Math.floor(tasks.length * 0.95)] ?? 0, max: tasks.at(-1) ?? 0, over16: tasks.filter((d) => d > 16).length, frames, spent };
  } finally {
    await done();
  }
}

const server = await serveDist();
const browser = await launchBrowser();
try {
  const paints = [];
  for (let i = 0; i < RUNS; i++) paints.push(await firstPaint(browser, server));
  const fromAnswer = median(paints.map((p) => p.painted - p.answer));
  const commit = median(paints.map((p) => p.committed - p.answer));
  console.log(`stored conversation of ${ITEMS} items, median of ${RUNS}: on screen ${fromAnswer.toFixed(0)} ms after the transcript's answer reached the page (rendered ${commit.toFixed(0)} ms)`);
  for (const items of STREAM_SIZES) {
    const s = await streaming(browser, server, items);
    console.log(`all ${items} items drawn ${s.all.toFixed(0)} ms after the first paint, in slices`);
    console.log(`${DELTAS} deltas into ${items} items: ${s.wall} ms; ${s.tasks} main-thread tasks, p95 ${s.p95.toFixed(2)} ms, longest ${s.max.toFixed(1)} ms, over 16 ms: ${s.over16}`);
    console.log("  time in: " + Object.entries(s.spent).sort((a, b) => b[1] - a[1]).map(([k, v]) => `${k} ${v.toFixed(0)} ms`).join(", "));
  }
} finally {
  await browser.close();
  await server.close();
}
