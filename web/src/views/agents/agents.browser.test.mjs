// The agents panel in Chromium against the real core: the claude stand-in
// started inside a local terminal is found by the scan, shows its state and
// leaves the panel when it ends.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { makeHome, suiteRig, until, webDir, scaled } from "../../../tests/browser/rig.mjs";

const STANDINS = resolve(webDir, "../tests/standins");
// The stand-in runs under the name "claude", as the installed program shows in the process list.
const START_CLAUDE = `(exec -a claude bash ${STANDINS}/claude)`;

const rig = suiteRig();

describe("agents panel", () => {
  it("finds claude running in a local terminal, follows its output and drops it when it ends", async () => {
    const home = makeHome();
    const dir = home.folder("velto-agents-");
    home.writeStore({
      projects: [{ id: "p1", name: "agentes", path: dir, machineId: "local", color: "#e06c75" }],
      settings: { theme: "dark", shell: "/bin/bash" },
      tabs: {
        tabs: [{ key: "t1", kind: "terminal", projectId: "p1" }, { key: "t2", kind: "terminal", projectId: "p1" }],
        layout: { type: "group", id: "g1", keys: ["t1", "t2"], active: "t1" },
        activeGroupId: "g1",
      },
    });
    await rig.withApp({ home, open: { env: { STANDIN_DIR: join(dir, "standin") } } }, async ({ app, page }) => {
      const panel = page.locator(".agents-pane");
      assert.equal(await panel.locator(".empty-text").textContent(), "Ningún agente en ejecución");
      await until(() => app.answerOf("pty_spawn"), 8000, "terminal");
      await page.locator('[data-terminal-key="t1"] .xterm').click();
      await page.keyboard.type(START_CLAUDE);
      await page.keyboard.press("Enter");

      const row = panel.locator('.agent-row[data-agent-key="t1"][data-agent-kind="claude"]');
      await row.waitFor({ timeout: scaled(8000) });
      assert.equal(await panel.locator(".pane-header").textContent(), "Agentes (1)");
      assert.equal(await row.locator(".agent-name").textContent(), "Claude Code");
      assert.match(await row.locator(".agent-where").textContent(), /^agentes · .+/);
      assert.equal(await row.getAttribute("title"), dir);
      assert.match(await row.locator(".agent-elapsed").textContent(), /^\d+s$/);
      await app.screenshot("agents-working.png");

      // Quiet for 2.5 s: waiting; new output: working again.
      await until(async () => (await row.locator(".agent-status").textContent()) === "esperando", 8000, "idle");
      assert.equal(await row.locator(".status-dot.idle").count(), 1);
      // "trabajando" lasts 2.5 s after the output, one or two scans: the page keeps every status the
      // row shows, so that a busy machine's slow looks cannot miss it.
      await page.evaluate(() => {
        const shown = (window.__agentStatuses = []);
        const status = () => document.querySelector('.agent-row[data-agent-key="t1"] .agent-status')?.textContent;
        new MutationObserver(() => shown.push(status())).observe(document.querySelector(".agents-pane"), {
          subtree: true, childList: true, characterData: true,
        });
      });
      await page.keyboard.type("hola");
      await page.keyboard.press("Enter");
      await until(() => page.evaluate(() => window.__agentStatuses.includes("trabajando")), 5000, "working");

      // A click on the row shows its tab.
      await page.locator('.tab[data-tab-key="t2"]').click();
      await row.click();
      assert.equal(await page.locator(".tab.active").getAttribute("data-tab-key"), "t1");
      assert.equal(await row.evaluate((el) => el.classList.contains("active")), true);

      // The agent ends: its row goes at the next scan.
      await page.keyboard.type("quit 0");
      await page.keyboard.press("Enter");
      await row.waitFor({ state: "detached", timeout: scaled(5000) });
      assert.equal(await panel.locator(".pane-header").textContent(), "Agentes");

      // Started again, then the terminal ends: the row leaves at once.
      await page.keyboard.type(START_CLAUDE);
      await page.keyboard.press("Enter");
      await row.waitFor({ timeout: scaled(8000) });
      await page.keyboard.type("quit 0");
      await page.keyboard.press("Enter");
      // The stand-in read its last line (this run's input is that line alone) before the shell gets "exit".
      await until(() => readFileSync(join(dir, "standin", "input.txt"), "utf8") === "quit 0\n", 5000, "the stand-in quitting");
      await page.keyboard.type("exit");
      await page.keyboard.press("Enter");
      await until(() => app.answers.some((a) => a.event === "pty-exit"), 5000, "exit");
      await row.waitFor({ state: "detached", timeout: scaled(1000) });
    });
  });
});
