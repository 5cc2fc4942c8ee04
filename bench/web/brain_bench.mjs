#!/usr/bin/env node
// Brain tab figures in Chromium against a real velto-harness: vaults of
// 10,000 and 50,000 notes (the list on screen after opening the tab, and each
// search keystroke's results painted), and the graphs of 2,000 notes with
// 6,000 links and of 10,000 notes with 20,000 (the 300 simulation steps, and
// the main-thread work of every frame while hovering, panning and zooming).
// Usage: node bench/web/brain_bench.mjs [build folder]   (web/dist must be built)
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const build = resolve(process.argv[2] ?? join(root, "build"));
process.env.VELTO_HARNESS ??= join(build, "src/app/velto-harness");
const { launchBrowser, makeHome, openApp, serveDist, until } = await import(join(root, "web/tests/browser/rig.mjs"));

const WORDS = ["despliegue", "tarjeta", "pagos", "viaje", "cliente", "servidor", "prueba", "diseño", "factura", "correo", "agenda", "modelo"];
const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(s.length * p))] ?? 0;
};

/** A vault of `count` notes, each linking to `links` others; a third of them in one project. */
function makeVault(count, links) {
  const vault = mkdtempSync(join(tmpdir(), "velto-brain-bench-"));
  for (const d of ["Global", "Proyectos/web"]) mkdirSync(join(vault, d), { recursive: true });
  for (let i = 0; i < count; i++) {
    const folder = i % 3 === 0 ? "Proyectos/web" : "Global";
    const out = [];
    for (let j = 1; j <= links; j++) out.push(`[[N${(i * 7 + j * 131) % count}]]`);
    const text = `---\ntags: [${WORDS[i % WORDS.length]}]\n---\n# Nota ${i}\nSobre ${WORDS[(i * 5) % WORDS.length]} y ${WORDS[(i * 3 + 1) % WORDS.length]}. ${out.join(" ")}\n`;
    writeFileSync(join(vault, folder, `N${i}.md`), text);
  }
  return vault;
}

const seed = (vault, tabs) => ({
  settings: { brain: { vault } },
  tabs: tabs
    ? { tabs: [{ key: "b", kind: "brain", projectId: "" }], layout: { type: "group", id: "g", keys: ["b"], active: "b" }, activeGroupId: "g" }
    : { tabs: [], layout: { type: "group", id: "g", keys: [], active: null }, activeGroupId: "g" },
});

const paint = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));

/** From a click on the sidebar's brain button to the frame that shows the list's first row, in ms. */
function openBrainTab(page) {
  return page.evaluate(async () => {
    const button = [...document.querySelectorAll("button")].find((b) => b.textContent.includes("Dezivaz") && b.closest(".sidebar"));
    const start = performance.now();
    button.click();
    await new Promise((r) => {
      const check = () => (document.querySelector(".note-row") ? r() : requestAnimationFrame(check));
      check();
    });
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    return performance.now() - start;
  });
}

async function listAndSearch(browser, server, vault, { typing = true } = {}) {
  const home = makeHome();
  home.writeStore(seed(vault, false));
  const app = await openApp(browser, server, home);
  const { page } = app;
  const opened = [];
  try {
    await page.locator(".sidebar").waitFor();
    // The listing made at start-up is in the brain state before the tab opens.
    await until(() => app.answers.some((a) => app.calls.find((c) => c.id === a.id)?.cmd === "brain_list"), 60000, "first listing");
    // From the tab's button to its list, with the listing the tab asks for on the way (the interface lists the vault again when a brain tab shows).
    const cold = await openBrainTab(page);
    await page.locator(".tab[data-kind=brain] .tab-close").click({ timeout: 300000 });
    await paint(page);
    for (let run = 0; run < 5; run++) {
      const t = await openBrainTab(page);
      opened.push(t);
      await page.locator(".tab[data-kind=brain] .tab-close").click({ timeout: 300000 });
      await paint(page);
    }
    await page.locator(".sidebar button", { hasText: "Dezivaz" }).click();
    await page.locator(".note-row").first().waitFor();
    const rows = await page.locator(".note-row").count();
    if (!typing) return { rows, opened, cold, echo: [], answered: [] };
    // The listing that showing the tab starts ends before the typing.
    await new Promise((r) => setTimeout(r, 1500));

    // Each keystroke: the input's own frame, then (after the 180 ms wait) the search's answer painted.
    const echo = [];
    const answered = [];
    const search = page.getByLabel("Buscar en el cerebro");
    for (const q of ["t", "ta", "tar", "tarj", "tarjeta", "tarjeta p", "tarjeta pa", "tarjeta pagos", "viaje", "cliente servidor"]) {
      const before = app.calls.filter((c) => c.cmd === "brain_search").length;
      const t0 = await page.evaluate(() => performance.now());
      await search.fill(q);
      const t1 = await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(performance.now()))));
      echo.push(t1 - t0);
      await until(() => app.calls.filter((c) => c.cmd === "brain_search").length > before, 5000, "search sent");
      const sentAt = await page.evaluate(() => performance.now());
      const call = app.calls.filter((c) => c.cmd === "brain_search").at(-1);
      await until(() => app.answers.some((a) => a.id === call.id), 5000, "search answered");
      const painted = await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(() => r(performance.now()), 0))));
      answered.push(painted - sentAt);
    }
    return { rows, opened, cold, echo, answered };
  } finally {
    await app.close();
    home.remove();
  }
}

async function graph(browser, server, vault) {
  const home = makeHome();
  home.writeStore(seed(vault, true));
  const app = await openApp(browser, server, home, { viewport: { width: 1400, height: 900 } });
  const { page } = app;
  try {
    await page.locator(".note-row").first().waitFor({ timeout: 60000 });
    const shown = await page.evaluate(() => performance.now());
    await page.getByRole("button", { name: "Grafo" }).click();
    await until(() => page.evaluate(() => !!window.__veltoGraph && window.__veltoGraph.stepTimes.length > 0 && !window.__veltoGraph.running), 600000, "layout");
    const done = await page.evaluate(() => performance.now());
    const layout = await page.evaluate(() => {
      const g = window.__veltoGraph;
      const i = g.inspect();
      return { nodes: i.nodes.length, edges: i.edges, steps: g.stepTimes.length, work: g.stepTimes.reduce((a, b) => a + b, 0), longest: Math.max(...g.stepTimes) };
    });
    const layoutDraws = await page.evaluate(() => [...window.__veltoGraph.drawTimes]);
    const box = await page.getByLabel("Grafo de notas").boundingBox();
    const cdp = await page.context().newCDPSession(page);
    const events = [];
    cdp.on("Tracing.dataCollected", (e) => events.push(...e.value));
    const ended = new Promise((ok) => cdp.once("Tracing.tracingComplete", ok));
    await page.evaluate(() => (window.__veltoGraph.drawTimes.length = 0));
    await cdp.send("Tracing.start", { categories: "devtools.timeline,disabled-by-default-devtools.timeline", transferMode: "ReportEvents" });
    const cx = box.x + box.width / 2;
    const cy = box.y + box.height / 2;
    // Hovering across the nodes.
    for (let i = 0; i < 120; i++) await page.mouse.move(cx - 300 + i * 5, cy - 150 + (i % 20) * 15);
    // Panning.
    await page.mouse.move(cx, cy);
    await page.mouse.down();
    for (let i = 0; i < 60; i++) await page.mouse.move(cx + i * 4, cy + i * 2);
    await page.mouse.up();
    // Zooming in past 0.9 (all labels) and out again.
    for (let i = 0; i < 30; i++) await page.mouse.wheel(0, -60);
    for (let i = 0; i < 60; i++) await page.mouse.wheel(0, 60);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await cdp.send("Tracing.end");
    await ended;
    const draws = await page.evaluate(() => [...window.__veltoGraph.drawTimes]);
    const main = events.find((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain");
    const tasks = events
      .filter((e) => e.ph === "X" && e.name === "RunTask" && (!main || (e.pid === main.pid && e.tid === main.tid)))
      .map((e) => (e.dur ?? 0) / 1000);
    return { ...layout, wall: done - shown, draws, tasks, layoutDraws };
  } finally {
    await app.close();
    home.remove();
  }
}

const server = await serveDist();
const browser = await launchBrowser();
const big = makeVault(10000, 2);
const huge = makeVault(50000, 2);
const linked = makeVault(2000, 3);
const graphLine = (g) => {
  console.log(`graph ${g.nodes} notes / ${g.edges} links: ${g.steps} steps, ${g.work.toFixed(0)} ms of simulation work (longest step ${g.longest.toFixed(1)} ms), drawing during the layout p95 ${pct(g.layoutDraws, 0.95).toFixed(1)} ms; on screen, one step per frame, ${(g.wall / 1000).toFixed(1)} s`);
  console.log(`  hover, pan, zoom: ${g.draws.length} drawings, p95 ${pct(g.draws, 0.95).toFixed(1)} ms, max ${Math.max(...g.draws).toFixed(1)} ms; main-thread tasks p95 ${pct(g.tasks, 0.95).toFixed(1)} ms, over 16 ms: ${g.tasks.filter((d) => d > 16).length} of ${g.tasks.length}`);
};
try {
  const l = await listAndSearch(browser, server, big);
  console.log(`10,000 notes: list on screen after opening the tab, median of ${l.opened.length}: ${pct(l.opened, 0.5).toFixed(0)} ms (max ${Math.max(...l.opened).toFixed(0)} ms, ${l.rows} rows drawn); the first opening ${l.cold.toFixed(0)} ms`);
  console.log(`  search keystroke: input painted p95 ${pct(l.echo, 0.95).toFixed(1)} ms; answer after the 180 ms wait painted median ${pct(l.answered, 0.5).toFixed(0)} ms, p95 ${pct(l.answered, 0.95).toFixed(0)} ms (core search included)`);
  const h = await listAndSearch(browser, server, huge, { typing: false });
  console.log(`50,000 notes: list on screen after opening the tab, median of ${h.opened.length}: ${pct(h.opened, 0.5).toFixed(0)} ms (max ${Math.max(...h.opened).toFixed(0)} ms); the first opening ${h.cold.toFixed(0)} ms`);
  graphLine(await graph(browser, server, linked));
  graphLine(await graph(browser, server, big));
} finally {
  await browser.close();
  await server.close();
  for (const v of [big, huge, linked]) rmSync(v, { recursive: true, force: true });
}
