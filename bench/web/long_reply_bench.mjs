#!/usr/bin/env node
// A long reply in the chat tab, in Chromium against a real velto-harness and
// the claude stand-in: one `assistant` text of 5 MB (markdown sections, and
// lines without blank lines between them), from the message sent until the
// whole text is on screen. Main-thread task times come from Chromium's
// performance trace; the goal is no task over 50 ms.
// Usage: node bench/web/long_reply_bench.mjs [build folder] [characters]   (web/dist or VELTO_WEB_DIST must be built)
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const build = resolve(process.argv[2] ?? join(root, "build"));
const SIZE = Number(process.argv[3] ?? 5_000_000);
process.env.VELTO_HARNESS ??= join(build, "src/app/velto-harness");
const { launchBrowser, makeHome, openApp, serveDist } = await import(join(root, "web/tests/browser/rig.mjs"));

const RUNS = Number(process.env.RUNS ?? 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function run(browser, server, shape) {
  const home = makeHome();
  const project = mkdtempSync(join(tmpdir(), "velto-long-reply-"));
  writeFileSync(join(home.home, ".profile"), `PATH="${join(root, "tests/standins/chat")}:$PATH"; export PATH\n`);
  home.writeStore({
    projects: [{ id: "p", name: "bench", path: project, machineId: "local", color: "#5c7cfa" }],
    tabs: { tabs: [{ key: "c", kind: "chat", projectId: "p", agent: "claude" }], layout: { type: "group", id: "g", keys: ["c"], active: "c" }, activeGroupId: "g" },
  });
  const app = await openApp(browser, server, home, { viewport: { width: 1400, height: 900 }, quiet: true });
  const { page } = app;
  try {
    const box = page.locator(".composer-text");
    await box.waitFor({ timeout: 15000 });
    const cdp = await page.context().newCDPSession(page);
    const events = [];
    cdp.on("Tracing.dataCollected", (e) => events.push(...e.value));
    const traced = new Promise((ok) => cdp.once("Tracing.tracingComplete", ok));
    await cdp.send("Tracing.start", { categories: "devtools.timeline,disabled-by-default-devtools.timeline", transferMode: "ReportEvents" });
    await box.fill(`huge ${SIZE}${shape === "lines" ? " lines" : ""}`);
    const t0 = Date.now();
    await box.press("Enter");
    // The reply's last block on screen: the whole text is drawn.
    await page.waitForFunction(() => document.querySelector(".item-assistant .chat-md")?.lastElementChild?.textContent.endsWith("FIN"), null, { timeout: 300000, polling: 200 });
    const whole = Date.now() - t0;
    await cdp.send("Tracing.end");
    await traced;
    const main = events.find((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain");
    const onMain = (e) => !main || (e.pid === main.pid && e.tid === main.tid);
    const tasks = events.filter((e) => e.ph === "X" && e.name === "RunTask" && onMain(e)).map((e) => (e.dur ?? 0) / 1000).sort((a, b) => a - b);
    return { whole, tasks: tasks.length, max: tasks.at(-1) ?? 0, over50: tasks.filter((d) => d > 50).length, p99: tasks[Math.floor(tasks.length * 0.99)] ?? 0 };
  } finally {
    await app.close();
    home.remove();
    rmSync(project, { recursive: true, force: true });
  }
}

const server = await serveDist();
const browser = await launchBrowser();
try {
  for (const shape of ["sections", "lines"]) {
    const runs = [];
    for (let i = 0; i < RUNS; i++) runs.push(await run(browser, server, shape));
    const m = (k) => median(runs.map((r) => r[k]));
    console.log(
      `one reply of ${(SIZE / 1e6).toFixed(1)} M characters (${shape}), median of ${RUNS}: whole on screen in ${m("whole")} ms; ` +
        `${m("tasks")} main-thread tasks, p99 ${m("p99").toFixed(1)} ms, longest ${m("max").toFixed(1)} ms, over 50 ms: ${m("over50")}`,
    );
  }
} finally {
  await browser.close();
  await server.close();
}
