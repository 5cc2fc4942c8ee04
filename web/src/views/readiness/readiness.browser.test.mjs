// Agent readiness in a new chat, in Chromium against the real core: the
// picker's status lines, the not-ready cards and the terminals they open,
// with the harness's own PATH (no claude, no codex) and an Ollama stand-in.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { atRest, closedPort, makeHome, ollamaStandin, quietFor, suiteRig, until } from "../../../tests/browser/rig.mjs";

const rig = suiteRig();

/** A new chat tab of a project on this computer, with the given Ollama address. */
async function withNewChat(ollamaUrl, fn, theme = "dark", projectFields = {}) {
  const home = makeHome();
  const project = { id: "11111111-1111-4111-8111-111111111111", name: "demo", path: home.folder("velto-ready-"), machineId: "local", color: "#5c7cfa", ...projectFields };
  const store = {
    projects: [project],
    settings: { theme, ollama: { url: ollamaUrl } },
    tabs: { tabs: [{ key: "c1", kind: "chat", projectId: project.id }], layout: { type: "group", id: "g", keys: ["c1"], active: "c1" }, activeGroupId: "g" },
  };
  await rig.withApp({ home, store, open: { colorScheme: theme } }, async ({ app, page }) => {
    await until(() => page.locator(".agent-picker").count(), 8000, "picker");
    await fn(app, home);
  });
}

const card = (page, agent) => page.locator(`.agent-picker [role=radio]:has(.agent-${agent})`);
const statusLine = async (page, agent) => (await card(page, agent).locator(".agent-card-status").innerText()).trim();

describe("readiness in a new chat", () => {
  it("shows each agent's state in the picker and the card that installs a missing agent", async () => {
    const standin = await ollamaStandin({ models: [{ name: "qwen3-coder:30b", size: 18.6e9, details: {} }], show: {} });
    try {
      await withNewChat(standin.url, async (app) => {
        const { page } = app;
        await until(async () => (await statusLine(page, "claude")) === "No instalado", 20000, "claude missing");
        await until(async () => (await statusLine(page, "codex")) === "No instalado", 20000, "codex missing");
        const host = standin.url.replace("http://", "");
        await until(async () => (await statusLine(page, "local")) === `1 modelo · ${host}`, 10000, "local ready");
        // claude is picked: its card replaces the composer.
        const notReady = page.locator(".readiness-card[data-agent=claude]");
        await notReady.waitFor();
        assert.equal(await notReady.locator(".readiness-card-title").textContent(), "Claude Code no está instalado");
        assert.match(await notReady.locator(".readiness-card-text").innerText(), /^No se encontró claude en .+\. Se abrirá una terminal con el comando de instalación; después tendrás que iniciar sesión\.$/);
        assert.equal(await notReady.locator(".readiness-card-command").textContent(), "curl -fsSL https://claude.ai/install.sh | bash");
        assert.equal(await page.locator(".composer-text").count(), 0);
        await atRest(page);
        await app.screenshot("picker-missing-dark.png");
        // "Volver a comprobar" asks again at once.
        const asked = app.calls.filter((c) => c.cmd === "agent_status" && c.args.agent === "claude").length;
        await notReady.getByRole("button", { name: "Volver a comprobar" }).click();
        await until(() => app.calls.filter((c) => c.cmd === "agent_status" && c.args.agent === "claude").length > asked, 5000, "asked again");
        // "Instalar" opens a terminal on the right with the command typed in (not run against the network here).
        await until(async () => await notReady.getByRole("button", { name: "Instalar" }).isEnabled(), 5000, "install enabled");
        await notReady.getByRole("button", { name: "Instalar" }).click();
        await until(() => app.calls.some((c) => c.cmd === "pty_spawn" && c.args.command === "curl -fsSL https://claude.ai/install.sh | bash"), 10000, "terminal");
        assert.equal(await page.locator(".group").count(), 2);
        // The local agent is ready: the composer comes back.
        await card(page, "local").click();
        await page.locator(".composer-text").waitFor();
        // Its model menu lists the server's models.
        await page.locator(".composer .menu-wrap .bar-btn").nth(1).click();
        const rows = page.locator(".bar-menu [role=menuitemradio]");
        assert.deepEqual(await rows.evaluateAll((els) => els.map((e) => e.innerText.replace(/\s+/g, " ").trim())), ["qwen3-coder:30b 19 GB"]);
      });
    } finally {
      await standin.stop();
    }
  });

  it("keeps the picked agent while the terminal its card opened comes and goes", async () => {
    const standin = await ollamaStandin({ models: [{ name: "qwen3-coder", size: 18.6e9, details: {} }], show: {} });
    try {
      // The project's last agent is the local one; the person picks Claude Code.
      await withNewChat(
        standin.url,
        async (app) => {
          const { page } = app;
          assert.equal(await card(page, "local").getAttribute("aria-checked"), "true");
          await card(page, "claude").click();
          const notReady = page.locator(".readiness-card[data-agent=claude]");
          await until(async () => (await notReady.count()) && (await notReady.getByRole("button", { name: "Instalar" }).isEnabled()), 20000, "install enabled");
          await notReady.getByRole("button", { name: "Instalar" }).click();
          await until(async () => (await page.locator(".group").count()) === 2, 10000, "the terminal's group");
          await quietFor(200); // a look that the pick stays
          assert.equal(await card(page, "claude").getAttribute("aria-checked"), "true", "after the terminal opened");
          assert.equal(await notReady.count(), 1);
          await app.screenshot("picker-kept-beside-terminal-dark.png");
          await page.locator(".group").nth(1).getByRole("button", { name: "Cerrar terminal" }).click();
          await until(async () => (await page.locator(".group").count()) === 1, 10000, "the group closed");
          await quietFor(200); // a look that the pick stays
          assert.equal(await card(page, "claude").getAttribute("aria-checked"), "true", "after the group closed");
        },
        "dark",
        { lastAgent: "local" },
      );
    } finally {
      await standin.stop();
    }
  });

  it("offers the model download for a server without models and the address form for one that does not answer", async () => {
    const standin = await ollamaStandin({ models: [] });
    try {
      await withNewChat(standin.url, async (app) => {
        const { page } = app;
        await card(page, "local").click();
        const notReady = page.locator(".readiness-card[data-agent=local]");
        await until(async () => (await notReady.getAttribute("data-state")) === "no-models", 10000, "no models");
        assert.equal(await notReady.locator(".readiness-card-title").textContent(), "Ollama no tiene modelos");
        assert.equal(await statusLine(page, "local"), "Sin modelos");
        // The server's address is on this computer and so is the project: the download is offered.
        await notReady.getByRole("button", { name: "Descargar qwen3-coder" }).click();
        await until(() => app.calls.some((c) => c.cmd === "pty_spawn" && c.args.command === "ollama pull qwen3-coder"), 10000, "pull terminal");
        await atRest(page);
        await app.screenshot("picker-no-models-dark.png");
      });
    } finally {
      await standin.stop();
    }
    const port = await closedPort();
    await withNewChat(`http://127.0.0.1:${port}`, async (app, home) => {
      const { page } = app;
      await card(page, "local").click();
      const notReady = page.locator(".readiness-card[data-agent=local]");
      await until(async () => (await notReady.getAttribute("data-state")) === "unreachable", 10000, "unreachable");
      assert.match(await notReady.locator(".readiness-card-title").textContent(), /^Ollama no está disponible en /);
      assert.equal(await statusLine(page, "local"), "Sin Ollama");
      assert.equal(await notReady.getByRole("button", { name: "Instalar Ollama" }).getAttribute("title"), "curl -fsSL https://ollama.com/install.sh | sh");
      // Another address, typed bare: stored normalised and checked.
      const field = notReady.getByRole("textbox", { name: "Dirección del servidor Ollama" });
      assert.equal(await field.inputValue(), `http://127.0.0.1:${port}`);
      await field.fill("gpu-box.invalid");
      await notReady.getByRole("button", { name: "Conectar" }).click();
      await until(() => JSON.parse(home.readStore()).settings?.ollama?.url === "http://gpu-box.invalid:11434", 3000, "stored");
      await until(() => app.calls.some((c) => c.cmd === "ollama_status" && c.args.baseUrl === "http://gpu-box.invalid:11434"), 3000, "checked");
      await until(async () => (await notReady.locator(".readiness-card-title").textContent()) === "No hay respuesta de gpu-box.invalid:11434", 10000, "remote address");
      assert.match(await notReady.locator(".readiness-card-text").innerText(), /Comprueba que Ollama esté abierto en esa máquina y que acepte conexiones de la red \(OLLAMA_HOST=0\.0\.0\.0 ollama serve\)\.$/);
      assert.equal(await notReady.getByRole("button", { name: "Instalar Ollama" }).count(), 0, "no install for another machine's server");
      await atRest(page);
      await app.screenshot("picker-unreachable-light.png");
    }, "light");
  });
});
