// Skills with chats, in Chromium against the real core and the claude
// stand-in: two chats at once install the built-in skills once on this
// computer, claude gets the skills section, a skill the agent made is
// imported after the turn with its notice, and the settings list it until it
// is deleted after the native confirmation.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { launchBrowser, makeHome, openApp, serveDist, until, webDir } from "../../../tests/browser/rig.mjs";

const standins = resolve(webDir, "../tests/standins/chat");
const PROJECT = "11111111-1111-4111-8111-111111111111";

let server;
let browser;
before(async () => {
  server = await serveDist();
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
  await server.close();
});

describe("skills with chats", () => {
  it("installs the built-ins once for two chats, imports the agent's skill after its turn and deletes it on confirmation", async () => {
    const home = makeHome();
    const folder = mkdtempSync(join(tmpdir(), "velto-skills-project-"));
    writeFileSync(join(home.home, ".profile"), `PATH="${standins}:$PATH"; export PATH\n`);
    const tab = (key) => ({ key, kind: "chat", projectId: PROJECT, agent: "claude" });
    home.writeStore({
      projects: [{ id: PROJECT, name: "demo", path: folder, machineId: "local", color: "#5c7cfa" }],
      settings: { theme: "dark" },
      tabs: {
        tabs: [tab("c1"), tab("c2")],
        layout: { type: "split", id: "s", dir: "row", sizes: [0.5, 0.5], children: [
          { type: "group", id: "g1", keys: ["c1"], active: "c1" },
          { type: "group", id: "g2", keys: ["c2"], active: "c2" },
        ] },
        activeGroupId: "g1",
      },
    });
    const app = await openApp(browser, server, home);
    const { page } = app;
    try {
      // Both chats start; each built-in skill is installed once on this computer.
      await until(() => app.calls.filter((c) => c.cmd === "chat_start").length === 2, 20000, "two chats");
      const installs = app.calls.filter((c) => c.cmd === "skill_install").map((c) => c.args.id).sort();
      assert.deepEqual(installs, ["skill-creator", "stack-diagram"]);
      for (const id of installs) assert.ok(existsSync(join(home.home, ".velto/skills", id, "SKILL.md")), id + " installed");
      const prompt = app.calls.find((c) => c.cmd === "chat_start").args.options.systemPrompt;
      assert.match(prompt, /^# Velto skills\n/);
      assert.ok(prompt.includes(`- /diagram — `) && prompt.includes(join(home.home, ".velto/skills/stack-diagram/SKILL.md")));

      // The agent makes a skill in its turn; after the turn it is imported and announced.
      const box = page.locator('.chat-view[data-chat-key="c1"] .composer-text');
      await box.fill("skill informe");
      await box.press("Enter");
      await page.locator('.chat-view[data-chat-key="c1"]').getByText("Nueva skill disponible: /informe").waitFor({ timeout: 15000 });
      assert.ok(app.calls.some((c) => c.cmd === "skills_import"));
      assert.ok(existsSync(join(home.appData, "skills", "informe", "SKILL.md")), "kept in the store");

      // The "/" completion offers it, and the settings list it until it is deleted.
      await box.fill("/inf");
      await until(async () => (await page.locator(".chat-view[data-chat-key=c1]").innerText()).includes("/informe"), 5000, "completion");
      await box.fill("");
      let answer = false;
      let asked = 0;
      await page.exposeFunction("__dialogAnswer", () => (asked++, answer));
      await page.evaluate(() => {
        const h = window.webkit.messageHandlers.velto;
        const post = h.postMessage.bind(h);
        window.webkit.messageHandlers.velto = {
          postMessage(text) {
            const call = JSON.parse(text);
            if (call.cmd !== "plugin:dialog|message") return post(text);
            window.__dialogAnswer().then((ok) => window.__veltoReceive({ id: call.id, ok }));
          },
        };
      });
      await page.getByText("⚙ Ajustes").click();
      await page.getByRole("navigation", { name: "Secciones" }).getByRole("button", { name: "Skills" }).click();
      const card = page.locator(".settings-skill[data-skill=informe]");
      await card.waitFor();
      await app.screenshot("skills-imported.png");
      await card.getByRole("button", { name: "Borrar la skill informe" }).click();
      await until(() => asked === 1, 3000, "asked");
      assert.equal(await card.count(), 1, "kept when not confirmed");
      answer = true;
      await card.getByRole("button", { name: "Borrar la skill informe" }).click();
      await until(async () => (await card.count()) === 0, 5000, "deleted");
      assert.ok(!existsSync(join(home.appData, "skills", "informe")), "gone from the store");
      assert.ok(readFileSync(join(home.home, "standin", "input.jsonl"), "utf8").includes("skill informe"));
    } finally {
      await app.close();
      home.remove();
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
