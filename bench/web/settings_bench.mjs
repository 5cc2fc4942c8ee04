#!/usr/bin/env node
// The settings dialog's opening in Chromium against a real velto-harness:
// the time from the press on "⚙ Ajustes" to the end of the first frame that
// shows the dialog, on the first opening of a fresh page and on later ones.
// Usage: node bench/web/settings_bench.mjs [build folder]
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const build = resolve(process.argv[2] ?? join(root, "build"));
process.env.VELTO_HARNESS ??= join(build, "src/app/velto-harness");
process.env.VELTO_WEB_DIST ??= join(build, "src/shell/web-dist");
const { launchBrowser, makeHome, openApp, serveDist } = await import(join(root, "web/tests/browser/rig.mjs"));

const PAGES = 5;
const REOPENS = 20;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** One opening: the press, then the end of the frame that paints the dialog. */
const openOnce = (page) =>
  page.evaluate(
    () =>
      new Promise((done) => {
        const button = [...document.querySelectorAll(".sidebar-footer-btn")].find((b) => b.textContent.includes("Ajustes"));
        const t0 = performance.now();
        button.click();
        requestAnimationFrame(() =>
          setTimeout(() => done({ ms: performance.now() - t0, shown: !!document.querySelector(".settings-dialog") }), 0),
        );
      }),
  );

const server = await serveDist();
const browser = await launchBrowser();
const first = [];
const later = [];
try {
  for (let i = 0; i < PAGES; i++) {
    const home = makeHome();
    home.writeStore({ projects: [{ id: "p", name: "velto", path: "/tmp", machineId: "local", color: "#5c7cfa" }], settings: { theme: "dark" } });
    const app = await openApp(browser, server, home);
    await app.page.locator(".project-row, .item").first().waitFor();
    const r = await openOnce(app.page);
    if (!r.shown) throw new Error("the dialog did not open");
    first.push(r.ms);
    for (let j = 0; j < REOPENS && i === 0; j++) {
      await app.page.keyboard.press("Escape");
      later.push((await openOnce(app.page)).ms);
    }
    await app.close();
    home.remove();
  }
  console.log(
    `settings dialog, press to first frame shown: first opening median ${median(first).toFixed(1)} ms (max ${Math.max(...first).toFixed(1)}, ${PAGES} pages); ` +
      `later openings median ${median(later).toFixed(1)} ms (max ${Math.max(...later).toFixed(1)}, ${REOPENS} openings)`,
  );
} finally {
  await browser.close();
  await server.close();
}
