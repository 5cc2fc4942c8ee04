// The settings dialog in Chromium against the real core: the frame and its
// sections, the theme and terminal settings, the agents of each machine and
// the local models of an Ollama stand-in.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { atRest, closedPort, ollamaStandin, quietFor, suiteRig, suiteSshd, until, webDir } from "../../../tests/browser/rig.mjs";

const P1 = { id: "11111111-1111-4111-8111-111111111111", name: "velto", path: "/tmp", machineId: "local", color: "#5c7cfa" };
const M1 = { id: "33333333-3333-4333-8333-333333333333", name: "Apagado", target: "nadie@127.0.0.1" };

const rig = suiteRig();

const withApp = (store, fn, open) =>
  rig.withApp({ store, open }, async ({ app, page, home }) => {
    await page.locator(".sidebar").waitFor();
    await fn(app, home);
  });

const stored = (home) => JSON.parse(home.readStore() ?? "{}");
const open = async (page) => {
  await page.getByText("⚙ Ajustes").click();
  await page.getByRole("dialog", { name: "Ajustes" }).waitFor();
};
const section = (page, label) => page.getByRole("navigation", { name: "Secciones" }).getByRole("button", { name: label });
const headerText = (page) => page.locator(".settings-header").innerText();
/** The dialog's laid-out size (not its size while it pops in). */
const dialogSize = (page) => page.getByRole("dialog", { name: "Ajustes" }).evaluate((el) => [el.offsetWidth, el.offsetHeight]);



describe("the dialog's frame", () => {
  it("lists its five sections, opens on the first each time, and closes by button, backdrop and Escape", async () => {
    await withApp({ projects: [P1], settings: { theme: "dark" } }, async (app) => {
      const { page } = app;
      await open(page);
      assert.deepEqual(await dialogSize(page), [780, 600]);
      const nav = page.getByRole("navigation", { name: "Secciones" });
      assert.deepEqual(await nav.getByRole("button").allInnerTexts(), ["Apariencia", "Terminal", "Agentes", "Modelos locales", "Skills"]);
      const sections = [
        ["Apariencia", "Cómo se ve Velto."],
        ["Terminal", "El shell y la letra de las terminales."],
        ["Agentes", "Claude Code y Codex en cada equipo: instalación y sesión."],
        ["Modelos locales", "El servidor Ollama que usa el agente de Velto."],
        ["Skills", "Las que Velto trae de serie y las que crean los agentes. Se usan con / en cualquier chat, con cualquier agente."],
      ];
      for (const [label, description] of sections) {
        await section(page, label).click();
        assert.equal((await headerText(page)).replace(/\n+/g, "\n"), label + "\n" + description);
        assert.equal(await section(page, label).getAttribute("aria-current"), "page");
      }
      // A click inside never closes; the close button does.
      await page.locator(".settings-header").click();
      await page.getByRole("button", { name: "Cerrar ajustes" }).click();
      assert.equal(await page.getByRole("dialog").count(), 0);
      // Reopened on the first section; Escape closes it even from a text field.
      await open(page);
      assert.match(await headerText(page), /^Apariencia/);
      await section(page, "Terminal").click();
      await page.getByRole("textbox", { name: "Shell" }).focus();
      await page.keyboard.press("Escape");
      assert.equal(await page.getByRole("dialog").count(), 0);
      // A click on the backdrop closes it.
      await open(page);
      await page.mouse.click(10, 10);
      assert.equal(await page.getByRole("dialog").count(), 0);
    });
    // In a small window the dialog keeps inside it.
    await withApp(undefined, async ({ page }) => {
      await open(page);
      assert.deepEqual(await dialogSize(page), [652, 452]); // inside the backdrop's 24 px padding
    }, { viewport: { width: 700, height: 500 } });
  });
});

describe("pictures", () => {
  it("shows every section in both themes", async () => {
    for (const theme of ["dark", "light"]) {
      await withApp({ projects: [P1], settings: { theme } }, async (app) => {
        const { page } = app;
        await open(page);
        for (const [label, name] of [["Apariencia", "appearance"], ["Terminal", "terminal"], ["Skills", "skills"]]) {
          await section(page, label).click();
          await atRest(page);
          const bg = await page.locator(".settings-dialog").evaluate((el) => getComputedStyle(el).backgroundColor);
          assert.ok(bg && bg !== "rgba(0, 0, 0, 0)", "the dialog is painted");
          await app.screenshot(`${name}-${theme}.png`);
        }
      });
    }
  });
});

describe("appearance", () => {
  it("stores the theme, sets the window's theme, and follows the system only with Sistema", async () => {
    await withApp({ settings: { theme: "system" } }, async (app, home) => {
      const { page } = app;
      await open(page);
      const radio = (name) => page.getByRole("radiogroup", { name: "Tema" }).getByRole("radio", { name });
      assert.equal(await radio("Sistema").getAttribute("aria-checked"), "true");
      const hint = page.locator(".settings-hint");
      assert.equal(await hint.textContent(), "Sigue la apariencia del sistema; ahora mismo, oscura.");
      await page.emulateMedia({ colorScheme: "light" });
      await until(async () => (await hint.textContent()).endsWith("clara."), 3000, "hint follows the system");
      assert.equal(await page.locator(".app").getAttribute("data-theme"), "light");

      await radio("Oscuro").click();
      await until(() => stored(home).settings?.theme === "dark", 3000, "theme stored");
      assert.equal(await hint.textContent(), "Velto usa este tema aunque el sistema cambie.");
      assert.equal(await page.locator(".app").getAttribute("data-theme"), "dark");
      await until(() => app.calls.some((c) => c.cmd === "plugin:window|set_theme" && c.args.value === "dark"), 3000, "set_theme dark");
      // The system going dark and back while the theme is fixed is not recorded...
      await page.emulateMedia({ colorScheme: "dark" });
      await quietFor(100); // time for the page to (wrongly) take the system's change
      await page.emulateMedia({ colorScheme: "light" });
      await radio("Claro").click();
      await page.emulateMedia({ colorScheme: "dark" });
      await quietFor(100); // a look that the fixed theme stays
      assert.equal(await page.locator(".app").getAttribute("data-theme"), "light");
      // ...and choosing Sistema reads the current appearance at once.
      await radio("Sistema").click();
      await until(async () => (await page.locator(".app").getAttribute("data-theme")) === "dark", 3000, "system read again");
      assert.equal(await hint.textContent(), "Sigue la apariencia del sistema; ahora mismo, oscura.");
      assert.ok(app.calls.some((c) => c.cmd === "plugin:window|set_theme" && c.args.value === null));
    });
  });
});

describe("terminal", () => {
  it("stores the shell as typed and steps the font size within 10 to 22, the preview in the theme's palette", async () => {
    const cases = [
      // stored size, presses of minus, presses of plus, size after, minus usable, plus usable
      [13, 0, 2, 15, true, true],
      [21, 0, 3, 22, true, false],
      [11, 3, 0, 10, false, true],
      [30, 0, 0, 30, true, false],
      [8, 0, 0, 8, false, true],
    ];
    for (const [size, minus, plus, after, minusOn, plusOn] of cases) {
      await withApp({ settings: { theme: "light", fontSize: size } }, async (app, home) => {
        const { page } = app;
        await open(page);
        await section(page, "Terminal").click();
        const smaller = page.getByRole("button", { name: "Más pequeña" });
        const larger = page.getByRole("button", { name: "Más grande" });
        for (let i = 0; i < minus; i++) if (await smaller.isEnabled()) await smaller.click();
        for (let i = 0; i < plus; i++) if (await larger.isEnabled()) await larger.click();
        assert.equal(await page.locator(".settings-stepper-value").textContent(), `${after} px`);
        assert.deepEqual([await smaller.isEnabled(), await larger.isEnabled()], [minusOn, plusOn], `from ${size}`);
        const preview = page.getByTestId("terminal-preview");
        assert.equal(await preview.evaluate((el) => getComputedStyle(el).fontSize), `${after}px`);
        if (minus || plus) await until(() => stored(home).settings?.fontSize === after, 3000, "size stored");
      });
    }
    await withApp({ settings: { theme: "dark", shell: "/bin/bash" } }, async (app, home) => {
      const { page } = app;
      await open(page);
      await section(page, "Terminal").click();
      const field = page.getByRole("textbox", { name: "Shell" });
      assert.equal(await field.inputValue(), "/bin/bash");
      assert.equal(await field.getAttribute("placeholder"), "/bin/zsh");
      await field.fill("");
      await field.pressSequentially(" /bin/dash ");
      await until(() => stored(home).settings?.shell === " /bin/dash ", 3000, "shell stored as typed");
      const preview = page.getByTestId("terminal-preview");
      const colours = await preview.evaluate((el) => ({
        bg: getComputedStyle(el).backgroundColor,
        fg: getComputedStyle(el).color,
        spans: [...el.querySelectorAll("span")].map((s) => [s.textContent, getComputedStyle(s).color, getComputedStyle(s).backgroundColor]),
      }));
      assert.equal(colours.bg, "rgb(22, 24, 29)");
      assert.equal(colours.fg, "rgb(215, 218, 224)");
      assert.deepEqual(colours.spans.slice(0, 4).map((s) => s.slice(0, 2)), [
        ["~/proyectos/velto", "rgb(152, 195, 121)"],
        ["main", "rgb(97, 175, 239)"],
        ["❯", "rgb(198, 120, 221)"],
        ["modificado: src/App.tsx", "rgb(224, 108, 117)"],
      ]);
      assert.deepEqual(colours.spans.at(-1), [" ", "rgb(22, 24, 29)", "rgb(215, 218, 224)"]);
      assert.equal(await preview.innerText(), "~/proyectos/velto main ❯ git status\nEn la rama main\nCambios: modificado: src/App.tsx\n~/proyectos/velto ❯  ");
    });
  });
});

describe("agents", () => {
  it("shows each machine's agents, with their state and the terminal command that changes it", async () => {
    const port = await closedPort();
    const machine = { ...M1, port };
    const remoteProject = { id: "44444444-4444-4444-8444-444444444444", name: "web", path: "/srv/web", machineId: M1.id, color: "#c96bb0" };
    await withApp({ machines: [machine], projects: [remoteProject], settings: { theme: "dark" } }, async (app, home) => {
      const { page } = app;
      await open(page);
      await section(page, "Agentes").click();
      const host = await page.locator(".settings-content .settings-heading").first().textContent();
      const local = page.locator(".settings-group[data-machine-id=local]");
      const remote = page.locator(`.settings-group[data-machine-id="${M1.id}"]`);
      assert.equal(await remote.locator(".settings-heading").textContent(), "Apagado");
      assert.ok(host.length > 0);
      // This computer has neither agent on the harness's PATH; no project here, so no terminal.
      for (const agent of ["claude", "codex"]) {
        const row = local.locator(`[data-agent=${agent}]`);
        await until(async () => (await row.getAttribute("data-state")) === "missing", 20000, "local " + agent);
        assert.match(await row.innerText(), agent === "claude" ? /Claude Code No instalado\nAnthropic/ : /Codex No instalado\nOpenAI/);
        const install = row.getByRole("button", { name: "Instalar" });
        assert.equal(await install.isDisabled(), true);
        assert.equal(await install.getAttribute("title"), "Añade un proyecto en este equipo para abrir la terminal");
      }
      // The machine that does not answer: the connection's failure, in red.
      const row = remote.locator("[data-agent=claude]");
      await until(async () => (await row.getAttribute("data-state")) === "unreachable", 20000, "remote unreachable");
      // What happened in Spanish on the row's line, ssh's own words below it.
      assert.match(await row.locator(".settings-agent-detail").textContent(), /^Apagado no acepta conexiones ssh en el puerto \d+:/);
      assert.match(await row.locator(".failure-detail").textContent(), /Connection refused/);
      const [shown, red] = await row.locator(".settings-state").evaluate((el) => {
        const probe = document.createElement("span");
        probe.style.color = "var(--red)";
        el.parentElement.appendChild(probe);
        const out = [getComputedStyle(el).color, getComputedStyle(probe).color];
        probe.remove();
        return out;
      });
      assert.equal(await row.locator(".settings-state").textContent(), "Sin conexión");
      assert.equal(shown, red);
      await atRest(page);
      await app.screenshot("agents-dark.png");
      // Re-checking asks again at once.
      const asked = app.calls.filter((c) => c.cmd === "ssh_connect").length;
      await row.getByRole("button", { name: "Volver a comprobar" }).click();
      await until(() => app.calls.filter((c) => c.cmd === "ssh_connect").length > asked, 5000, "checked again");
      assert.equal(stored(home).settings?.theme ?? "dark", "dark");
    });

    // With a project on this computer, "Instalar" opens its terminal with the command and closes the dialog.
    await withApp({ projects: [P1], settings: { theme: "light" } }, async (app) => {
      const { page } = app;
      await open(page);
      await section(page, "Agentes").click();
      const row = page.locator(".settings-group[data-machine-id=local] [data-agent=codex]");
      await until(async () => (await row.getAttribute("data-state")) === "missing", 20000, "codex missing");
      const install = row.getByRole("button", { name: "Instalar" });
      assert.equal(await install.getAttribute("title"), "npm install -g @openai/codex");
      await atRest(page);
      await app.screenshot("agents-light.png");
      await install.click();
      assert.equal(await page.getByRole("dialog").count(), 0);
      await until(() => app.calls.some((c) => c.cmd === "pty_spawn" && c.args.command === "npm install -g @openai/codex"), 10000, "terminal with the command");
    });
  });
});

describe("local models", () => {
  it("shows the server's state and models, stores the address typed and the default model", async () => {
    const GB = 1e9;
    const standin = await ollamaStandin({
      version: "0.9.1",
      models: [
        { name: "qwen3-coder:30b", size: 18.6 * GB, details: { parameter_size: "30.5B", family: "qwen3moe" } },
        { name: "gemma3:4b", size: 3.3 * GB, details: { parameter_size: "4.3B", family: "gemma3" } },
        { name: "tiny:latest", size: 2.743e8, details: { family: "llama" } },
      ],
      show: { "qwen3-coder:30b": { capabilities: ["completion", "tools"] }, "gemma3:4b": { capabilities: ["completion", "vision"] } },
    });
    try {
      const typed = standin.url.replace("http://", "") + "/";
      await withApp({ settings: { theme: "dark" } }, async (app, home) => {
        const { page } = app;
        await open(page);
        await section(page, "Modelos locales").click();
        const field = page.getByRole("textbox", { name: "Servidor Ollama" });
        assert.equal(await field.inputValue(), "http://localhost:11434");
        const button = page.locator(".settings-address button");
        assert.equal(await button.textContent(), "Comprobar");
        await field.fill(typed);
        assert.equal(await button.textContent(), "Guardar");
        await button.click();
        assert.equal(await field.inputValue(), standin.url);
        await until(() => stored(home).settings?.ollama?.url === standin.url, 3000, "address stored");
        const server = page.locator(".settings-card").first();
        await until(async () => (await server.innerText()).includes("Conectado"), 10000, "connected");
        assert.match(await server.innerText(), /Ollama Conectado\nv0\.9\.1 · 3 modelos/);
        const rows = page.locator(".settings-model-row");
        await until(async () => (await rows.nth(1).locator(".settings-chip").textContent()) === "Solo chat", 10000, "details");
        const texts = await rows.evaluateAll((els) => els.map((e) => e.innerText.replace(/\s+/g, " ").trim()));
        assert.deepEqual(texts, [
          "qwen3-coder:30b 30.5B · 19 GB · qwen3moe Herramientas Predeterminado",
          "gemma3:4b 4.3B · 3.3 GB · gemma3 Solo chat Usar por defecto",
          "tiny:latest 274 MB · llama … Usar por defecto",
        ]);
        assert.equal(await rows.nth(1).locator(".settings-chip").getAttribute("title"), "No admite herramientas: solo conversa, sin ver el proyecto");
        await atRest(page);
        await app.screenshot("local-models-dark.png");
        await rows.nth(2).getByRole("button", { name: "Usar por defecto" }).click();
        await until(() => stored(home).settings?.ollama?.model === "tiny:latest", 3000, "model stored");
        assert.deepEqual(stored(home).settings.ollama, { url: standin.url, model: "tiny:latest" });
        assert.equal(await rows.nth(2).locator(".settings-default").textContent(), "Predeterminado");
      });
    } finally {
      await standin.stop();
    }
    // No server at the default address of this test machine's closed port.
    const port = await closedPort();
    await withApp({ settings: { theme: "light", ollama: { url: `http://127.0.0.1:${port}` } } }, async (app) => {
      const { page } = app;
      await open(page);
      await section(page, "Modelos locales").click();
      const server = page.locator(".settings-card").first();
      await until(async () => /Sin respuesta|Sin conexión/.test(await server.innerText()), 10000, "no answer");
      assert.equal(await page.locator(".settings-model-row").count(), 0);
      assert.equal(
        await page.locator(".settings-note").innerText(),
        "Velto se conecta desde este equipo, también para proyectos remotos. Para usar Ollama de otra máquina, ábrelo allí con OLLAMA_HOST=0.0.0.0 ollama serve.",
      );
      await atRest(page);
      await app.screenshot("local-models-light.png");
    });
  });
});

describe("the real claude and codex, not logged in", () => {
  const npmBin = resolve(webDir, "../tests/agents-npm/node_modules/.bin");
  const installed = existsSync(join(npmBin, "claude")) && existsSync(join(npmBin, "codex"));
  const fixture = suiteSshd(() => installed);

  it("shows them installed and logged out on this computer and on the test sshd, and logs in through a terminal", async (t) => {
    if (!installed) return t.skip("tests/agents-npm is not installed (scripts/setup runs npm ci there)");
    const sshd = fixture.env;
    if (!sshd) return t.skip("no sshd fixture here");
    // Both accounts' login shells put the npm programs first on PATH.
    const profile = `PATH=${npmBin}:$PATH\nexport PATH\n`;
    const remoteHome = sshd.VELTO_SSHD_KEY_HOME;
    writeFileSync(join(remoteHome, ".profile"), profile);
    execFileSync("chown", [`${sshd.VELTO_SSHD_KEY_USER}:`, join(remoteHome, ".profile")]);
    const m = { id: "m1", name: "Llave", target: sshd.VELTO_SSHD_KEY_USER + "@127.0.0.1", port: Number(sshd.VELTO_SSHD_PORT) };
    const remoteProject = { id: "44444444-4444-4444-8444-444444444444", name: "remoto", path: remoteHome, machineId: "m1", color: "#c96bb0" };
    // The harness runs as the client account with this test's own home (ssh keeps the account's keys).
    const store = { machines: [m], projects: [P1, remoteProject], settings: { theme: "dark" } };
    const options = { prepare: (h) => writeFileSync(join(h.home, ".profile"), profile), ownHome: true };
    await rig.withClientApp(sshd, store, options, async ({ app, page }) => {
      await open(page);
      await section(page, "Agentes").click();
      for (const machine of ["local", "m1"]) {
        for (const [agent, name] of [["claude", "Claude Code"], ["codex", "Codex"]]) {
          const row = page.locator(`.settings-group[data-machine-id="${machine}"] [data-agent=${agent}]`);
          await until(async () => (await row.getAttribute("data-state")) === "logged-out", 60000, `${agent} on ${machine}`);
          assert.match(await row.locator(".settings-agent-name").innerText(), new RegExp(`^${name} Sin sesión$`));
          assert.match(await row.locator(".settings-agent-detail").textContent(), /^v\d+\.\d+/);
          assert.equal(await row.getByRole("button", { name: "Iniciar sesión" }).isEnabled(), true);
        }
      }
      await atRest(page);
      await app.screenshot("agents-logged-out-dark.png");
      // codex on the remote machine logs in with the device code, in a terminal of the remote project.
      await page.locator('.settings-group[data-machine-id="m1"] [data-agent=codex]').getByRole("button", { name: "Iniciar sesión" }).click();
      assert.equal(await page.getByRole("dialog").count(), 0);
      const spawn = await until(() => app.calls.find((c) => c.cmd === "pty_spawn"), 20000, "terminal");
      assert.equal(spawn.args.command, "codex login --device-auth");
      assert.equal(spawn.args.shell, "ssh");
    });
  });
});
