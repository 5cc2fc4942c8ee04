#!/usr/bin/env node
// Large notes in the brain tab, in Chromium against a real velto-harness: a
// 450 KB note of headings, paragraphs, lists, code, tables and [[links]] is
// opened (click to its first lines drawn), scrolled to its end (to its last
// line drawn), then, with it on screen, each search keystroke's results
// painted and a window-focus refresh; the main thread's longest task is taken
// from the click. Then the same for a note of 20 MB, shown in part.
// (bench/web/large_window_bench.py measures the same in the real window.)
// Usage: node bench/web/brain_note_bench.mjs [build folder]   (web/dist must be built)
import { mkdirSync, mkdtempSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const build = resolve(process.argv[2] ?? join(root, "build"));
process.env.VELTO_HARNESS ??= join(build, "src/app/velto-harness");
const { launchBrowser, makeHome, openApp, serveDist, until } = await import(join(root, "web/tests/browser/rig.mjs"));

// VELTO_BENCH_NOTES=Grande measures only the 450 KB note (a build without the part view never shows its end line).
const NOTES = [["Grande", 450 * 1024, "Última línea de la nota grande."], ["Enorme", 20 * 1024 * 1024, null]].filter(
  ([name]) => !process.env.VELTO_BENCH_NOTES || process.env.VELTO_BENCH_NOTES.split(",").includes(name),
);
const ROUNDS = 3;
const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(s.length * p))] ?? 0;
};

/** A long note of the usual markdown, ending in a line the benchmark waits for. */
function bigNote(bytes) {
  const parts = ["---\ntags: [grande, registro]\n---\n# Registro grande\n"];
  let size = parts[0].length;
  for (let i = 0; size < bytes; i++) {
    const block = [
      `## Sección ${i}`,
      `Texto de la sección ${i} con **negrita**, _cursiva_, \`código\`, un enlace a [[Nota ${i % 40}]] y otro a [web](https://example.org/${i}).`,
      `- punto uno de ${i}\n- punto dos con [[Otra]]\n  - dentro`,
      "```ts\nconst x" + i + " = " + i + ";\nexport default x" + i + ";\n```",
      `| a | b |\n|---|---|\n| ${i} | ${i * 2} |`,
      `> Cita ${i}: lo que se decidió, y por qué.`,
    ].join("\n\n") + "\n\n";
    parts.push(block);
    size += block.length;
  }
  parts.push("Última línea de la nota grande.\n");
  return parts.join("");
}

function makeVault() {
  const vault = mkdtempSync(join(tmpdir(), "velto-brain-note-bench-"));
  mkdirSync(join(vault, "Global"), { recursive: true });
  for (let i = 0; i < 40; i++) writeFileSync(join(vault, "Global", `Nota ${i}.md`), `# Nota ${i}\nSobre la tarjeta ${i} y los pagos.\n`);
  writeFileSync(join(vault, "Global", "Otra.md"), "otra\n");
  for (const [name, bytes] of NOTES) {
    const big = join(vault, "Global", `${name}.md`);
    writeFileSync(big, bigNote(bytes));
    utimesSync(big, new Date(), new Date(Date.now() + 60000));
  }
  return vault;
}

const seed = (vault) => ({
  settings: { brain: { vault } },
  tabs: { tabs: [{ key: "b", kind: "brain", projectId: "" }], layout: { type: "group", id: "g", keys: ["b"], active: "b" }, activeGroupId: "g" },
});

// Long tasks of the main thread, recorded from the start of the page.
const observeLongTasks = () => {
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__longTasks.push({ start: e.startTime, duration: e.duration });
  }).observe({ type: "longtask", buffered: true });
};

async function round(browser, server, vault, [name, , lastLine]) {
  const home = makeHome();
  home.writeStore(seed(vault));
  const app = await openApp(browser, server, home, { init: observeLongTasks });
  const { page } = app;
  try {
    await page.locator(".note-row").first().waitFor({ timeout: 60000 });
    await new Promise((r) => setTimeout(r, 500));
    const opened = await page.evaluate(async (name) => {
      const row = document.querySelector(`.note-row[data-path="Global/${name}.md"]`);
      const start = performance.now();
      row.click();
      await new Promise((r) => {
        const check = () => (document.querySelector(".note-md")?.textContent.includes("Registro grande") ? r() : requestAnimationFrame(check));
        check();
      });
      return { first: performance.now() - start, start };
    }, name);
    // Scrolled to its end: its last line (or the end of the part shown) drawn.
    const end = lastLine ?? "Hasta aquí lo que se muestra";
    const whole = await page.evaluate(async (end) => {
      const start = performance.now();
      const view = document.querySelector(".brain-content");
      await new Promise((r) => {
        const check = () => {
          view.scrollTop = view.scrollHeight;
          return view.textContent.includes(end) ? r() : requestAnimationFrame(check);
        };
        check();
      });
      return performance.now() - start;
    }, end);
    await new Promise((r) => setTimeout(r, 300));

    const answered = [];
    const search = page.getByLabel("Buscar en el cerebro");
    for (const q of ["t", "ta", "tar", "tarj", "tarjeta", "pagos", "nota", "sección 12"]) {
      const before = app.calls.filter((c) => c.cmd === "brain_search").length;
      await search.fill(q);
      await until(() => app.calls.filter((c) => c.cmd === "brain_search").length > before, 10000, "search sent");
      const call = app.calls.filter((c) => c.cmd === "brain_search").at(-1);
      await until(() => app.answers.some((a) => a.id === call.id), 10000, "search answered");
      const answeredAt = Date.now();
      // From the answer leaving the harness to the results painted (the relay's own time included).
      const painted = await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(() => r(Date.now()), 0))));
      answered.push(painted - answeredAt);
    }
    await search.fill("");

    // A window-focus refresh lists the vault again with the note open.
    const lists = app.calls.filter((c) => c.cmd === "brain_list").length;
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await until(() => app.calls.filter((c) => c.cmd === "brain_list").length > lists, 10000, "refresh sent");
    const call = app.calls.filter((c) => c.cmd === "brain_list").at(-1);
    await until(() => app.answers.some((a) => a.id === call.id), 10000, "refresh answered");
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50))));

    const tasks = await page.evaluate((from) => window.__longTasks.filter((t) => t.start >= from).map((t) => t.duration), opened.start);
    return { first: opened.first, whole, answered, longest: tasks.length ? Math.max(...tasks) : 0, long: tasks.length };
  } finally {
    await app.close();
    home.remove();
  }
}

const server = await serveDist();
const browser = await launchBrowser();
const vault = makeVault();
try {
  for (const note of NOTES) {
    const runs = [];
    for (let i = 0; i < ROUNDS; i++) runs.push(await round(browser, server, vault, note));
    const first = runs.map((r) => r.first);
    const whole = runs.map((r) => r.whole);
    const answered = runs.flatMap((r) => r.answered);
    console.log(`${(note[1] / 1024 / 1024).toFixed(2)} MB note: click to its first lines drawn median ${pct(first, 0.5).toFixed(0)} ms; scrolled to its end, to ${note[2] ? "its last line" : "the end of the part shown"} drawn median ${pct(whole, 0.5).toFixed(0)} ms, max ${Math.max(...whole).toFixed(0)} ms (${ROUNDS} rounds)`);
    console.log(`  with it shown: search results painted after the answer median ${pct(answered, 0.5).toFixed(0)} ms, p95 ${pct(answered, 0.95).toFixed(0)} ms; focus refresh included`);
    console.log(`  main-thread tasks over 50 ms from the click: ${runs.map((r) => r.long).join(", ")} per round; longest ${Math.max(...runs.map((r) => r.longest)).toFixed(0)} ms`);
  }
} finally {
  await browser.close();
  await server.close();
  rmSync(vault, { recursive: true, force: true });
}
