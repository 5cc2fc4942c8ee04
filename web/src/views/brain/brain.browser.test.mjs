// The brain tab in Chromium against the real core: notes made, typed,
// autosaved, linked, renamed and deleted in a real vault folder; an agent's
// write through a real `--mcp-brain` server shown in "Actividad" and undone;
// the question when an agent changes the open note; the graph.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { dirname, join } from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import { harnessPath, makeHome, quietFor, scaled, suiteRig, until } from "../../../tests/browser/rig.mjs";

const here = dirname(fileURLToPath(import.meta.url));
// The desktop executable, built beside the harness; agents start it with --mcp-brain.
const veltoPath = process.env.VELTO_BIN || join(dirname(harnessPath), "velto");
// The official MCP client, from the tool-server test project.
const sdk = createRequire(join(here, "../../../../tests/node/package.json"));
const { Client } = await import(sdk.resolve("@modelcontextprotocol/sdk/client/index.js"));
const { StdioClientTransport } = await import(sdk.resolve("@modelcontextprotocol/sdk/client/stdio.js"));

const rig = suiteRig();

/** Opens the app on a fresh vault with one brain tab; the page's dialogs and opener are answered here and recorded. */
async function withBrain(fn, { files = {}, theme = "dark", projects = [], projectId = "", home = makeHome(), vault = home.folder("velto-vault-") } = {}) {
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(vault, path)), { recursive: true });
    writeFileSync(join(vault, path), text);
  }
  const store = {
    projects,
    settings: { theme, brain: { vault } },
    tabs: { tabs: [{ key: "b1", kind: "brain", projectId }], layout: { type: "group", id: "g1", keys: ["b1"], active: "b1" }, activeGroupId: "g1" },
  };
  const file = (path) => join(vault, path);
  const read = (path) => (existsSync(file(path)) ? readFileSync(file(path), "utf8") : null);
  await rig.withApp({ home, store }, async ({ app, page }) => {
    await page.locator(".brain-view").waitFor();
    await page.evaluate(() => {
      const handler = window.webkit.messageHandlers.velto;
      const send = handler.postMessage;
      window.__dialogs = [];
      window.__opened = [];
      // Calls of the commands in __hold wait, in order, until __release().
      window.__hold = new Set();
      window.__held = [];
      window.__release = (newestFirst = false) => {
        window.__hold.clear();
        const held = window.__held.splice(0);
        for (const text of newestFirst ? held.reverse() : held) send(text);
      };
      handler.postMessage = (text) => {
        const call = JSON.parse(text);
        const answer = (ok) => setTimeout(() => window.__veltoReceive({ id: call.id, ok }));
        if (call.cmd === "plugin:dialog|message") return window.__dialogs.push(call.args), answer(true);
        if (call.cmd.startsWith("plugin:opener|")) return window.__opened.push(call.args), answer(null);
        if (window.__hold.has(call.cmd)) return window.__held.push(text);
        send(text);
      };
    });
    await fn({ app, page, vault, file, read, home });
  });
}

/** A brain tool server as an agent starts it. */
async function agent(vault, name = "Claude") {
  const transport = new StdioClientTransport({ command: veltoPath, args: ["--mcp-brain", vault, "-", name], stderr: "pipe" });
  const client = new Client({ name: "velto-web-test", version: "1.0.0" });
  await client.connect(transport);
  return client;
}

const focusWindow = (page) => page.evaluate(() => window.dispatchEvent(new Event("focus")));
const rowTitles = (page) => page.locator(".note-row .note-row-name").allTextContents();

describe("notes", () => {
  it("creates, types with autosave, follows and creates links, renames and deletes", async () => {
    await withBrain(async ({ page, read, app }) => {
      await page.getByText("Aquí guardas lo que quieres que los agentes sepan", { exact: false }).waitFor();
      await page.getByRole("button", { name: "Nueva nota" }).click();
      const area = page.getByLabel("Contenido de la nota");
      await area.waitFor();
      assert.equal(read("Global/Nota nueva.md"), "");
      // A blank note opens in edit mode with the text area focused.
      assert.ok(await area.evaluate((el) => el === document.activeElement));
      await page.getByRole("button", { name: "Nueva nota" }).click();
      await until(() => read("Global/Nota nueva 2.md") === "", 3000, "the second new note");
      await until(async () => (await page.getByLabel("Título").inputValue()) === "Nota nueva 2", 3000, "second note open");
      await page.locator(".note-row", { hasText: "Nota nueva" }).filter({ hasNotText: "2" }).click();
      await until(async () => (await page.getByLabel("Título").inputValue()) === "Nota nueva", 3000, "first note open");

      const body = "---\ntags: [idea, '#plan']\n---\n# Viaje\nVer [[plan]] y [[Nota nueva 2|la otra]]; `[[codigo]]` queda código.\n";
      await page.getByRole("button", { name: "Editar" }).click();
      await area.fill(body);
      await until(() => read("Global/Nota nueva.md") === body, 3000, "autosave reaching the file");

      await page.getByRole("button", { name: "Leer" }).click();
      assert.deepEqual(await page.locator(".note-tags .chip").allTextContents(), ["#idea", "#plan"]);
      await until(async () => (await page.locator(".wiki-link").count()) === 2, 3000, "two wiki links");
      assert.equal(await page.locator(".note-md code").textContent(), "[[codigo]]");
      const missing = page.locator(".wiki-link", { hasText: "plan" });
      assert.equal(await missing.getAttribute("title"), "Todavía no existe: pulsa para crearla");
      assert.match(await missing.getAttribute("class"), /missing/);
      assert.doesNotMatch(await page.locator(".wiki-link", { hasText: "la otra" }).getAttribute("class"), /missing/);
      await app.screenshot("brain-editor-read.png");

      // A resolved link opens its note, whose backlinks lead back.
      await page.locator(".wiki-link", { hasText: "la otra" }).click();
      await until(async () => (await page.getByLabel("Título").inputValue()) === "Nota nueva 2", 3000, "link followed");
      await page.locator(".backlinks .chip", { hasText: "Nota nueva" }).click();
      await until(async () => (await page.getByLabel("Título").inputValue()) === "Nota nueva", 3000, "backlink followed");

      // An unresolved one creates the note in the referring folder.
      await page.locator(".wiki-link", { hasText: "plan" }).click();
      await until(() => read("Global/plan.md") === "", 3000, "Global/plan.md created");
      await until(async () => (await page.getByLabel("Título").inputValue()) === "plan", 3000, "plan open");

      // Renaming cleans the title; the link of the other note follows it.
      const titleField = page.getByLabel("Título");
      await titleField.fill("a/b:c");
      await titleField.press("Enter");
      await until(() => read("Global/a b c.md") === "" && read("Global/plan.md") === null, 3000, "renamed file");
      await until(async () => (await titleField.inputValue()) === "a b c", 3000, "editor follows the rename");
      await until(() => read("Global/Nota nueva.md").includes("[[a b c]]"), 3000, "link rewritten by the core");

      await page.getByRole("button", { name: "Borrar" }).click();
      await until(() => read("Global/a b c.md") === null, 3000, "deleted file");
      const dialogs = await page.evaluate(() => window.__dialogs);
      assert.deepEqual(dialogs, [{ message: "¿Borrar «a b c»? No se puede deshacer.", title: "Borrar nota", kind: "warning", buttons: "YesNo" }]);
      await page.getByText("Aquí guardas lo que quieres", { exact: false }).waitFor();
      await app.screenshot("brain-list.png");
    });
  });

  it("renders a note's HTML as text, drops unsafe links and fetches no image", async () => {
    let fetched = 0;
    const note = [
      "<img src=x onerror=\"window.__pwned=1\"> <b>negrita</b>",
      "",
      "[malo](javascript:window.__pwned=1) [web](https://example.org/a) [correo](mailto:a@b.c)",
      "",
      "![foto](http://127.0.0.1:1/x.png)",
    ].join("\n");
    await withBrain(async ({ page }) => {
      page.on("request", (r) => r.url().includes("x.png") && fetched++);
      await page.locator(".note-row", { hasText: "Raro" }).click();
      const md = page.locator(".note-md");
      await md.waitFor();
      assert.match(await md.textContent(), /<img src=x onerror="window.__pwned=1"> <b>negrita<\/b>/);
      assert.equal(await md.locator("img, b").count(), 0);
      assert.equal(await md.locator("a", { hasText: "malo" }).getAttribute("href"), null);
      await md.locator("a", { hasText: "malo" }).click();
      await md.locator("a", { hasText: "web" }).click();
      await md.locator("a", { hasText: "foto" }).click();
      assert.deepEqual(await page.evaluate(() => window.__opened), [{ url: "https://example.org/a" }, { url: "http://127.0.0.1:1/x.png" }]);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      assert.equal(fetched, 0);
      assert.ok(page.url().startsWith("http://127.0.0.1"), "the page never navigates");
    }, { files: { "Global/Raro.md": note } });
  });

  it("searches as the text changes, and spaces bring the whole list back", async () => {
    const files = { "Global/Pagos.md": "Cobros con tarjeta.", "Global/Viaje.md": "Ver la tarjeta de embarque.", "Global/Otra.md": "nada" };
    await withBrain(async ({ page }) => {
      await until(async () => (await rowTitles(page)).length === 3, 3000, "three notes");
      const search = page.getByLabel("Buscar en el cerebro");
      await search.fill("tarjeta");
      await until(async () => (await rowTitles(page)).length === 2, 3000, "two hits");
      assert.match(await page.locator(".note-row-sub").first().textContent(), /tarjeta/);
      await search.fill("zzz");
      await page.getByText("Ninguna nota coincide.").waitFor();
      await search.fill("   ");
      await until(async () => (await rowTitles(page)).length === 3, 3000, "full list back");
    }, { files });
  });
});

/** A long note of sections, each ending in its own line, about `bytes` long. */
function longNote(bytes) {
  let text = "# Registro\n\n";
  for (let i = 0; text.length < bytes; i++) text += `## Parte ${i}\n\nTexto de la parte ${i}, con [[Otra]] y **negrita**.\n\n- uno\n- dos\n\n`;
  return text;
}
/** The pieces of the open note: how many there are and which hold their content. */
const notePieces = (page) =>
  page.evaluate(() => {
    const md = document.querySelector(".note-md");
    const slots = [...md.querySelectorAll(":scope > .md-piece")];
    return { count: Number(md.dataset.pieces), drawn: slots.filter((s) => s.childElementCount).map((s) => Number(s.dataset.piece)) };
  });

describe("large notes", () => {
  it("draws a long note only near sight, and the rest as it comes into sight; it opens whole for editing", async () => {
    const text = longNote(400 * 1024);
    await withBrain(async ({ page, read }) => {
      await page.locator('.note-row[data-path="Global/Larga.md"]').click();
      await page.getByRole("heading", { name: "Registro" }).waitFor();
      assert.equal(await page.locator(".editor-part").count(), 0);
      const first = await notePieces(page);
      assert.ok(first.count > 100, `${first.count} pieces`);
      assert.ok(first.drawn.length < 20 && first.drawn[0] === 0, JSON.stringify(first.drawn));
      const scroller = page.locator(".brain-content");
      await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight));
      await until(async () => (await notePieces(page)).drawn.includes(first.count - 1), 5000, "the last piece drawn");
      await until(async () => !(await notePieces(page)).drawn.includes(0), 5000, "the first piece let go");
      assert.ok((await notePieces(page)).drawn.length < 20);
      await page.getByText(/Texto de la parte \d+, con/).last().waitFor();
      // Whole, it can be edited: the text area holds all of it.
      await page.getByRole("button", { name: "Editar" }).click();
      assert.equal(await page.getByLabel("Contenido de la nota").inputValue(), text);
      assert.equal(read("Global/Larga.md"), text);
    }, { files: { "Global/Larga.md": text, "Global/Otra.md": "otra\n" } });
  });

  it("shows a note too large to save whole in part, says so, and never writes the part back", async () => {
    const text = longNote(2.2 * 1024 * 1024);
    await withBrain(async ({ page, read, app }) => {
      await page.locator('.note-row[data-path="Global/Enorme.md"]').click();
      const notice = page.locator(".editor-part");
      await notice.waitFor();
      assert.match(await notice.innerText(), /se muestran sus primeros 512 KB de 2,2 MB/);
      assert.ok(await page.getByRole("button", { name: "Editar" }).isDisabled());
      // Only its start came to the page, and it ends on a whole line.
      const part = app.answers.find((a) => typeof a.ok?.text === "string" && a.ok.size === Buffer.byteLength(text));
      assert.ok(part && part.ok.text.length <= 512 * 1024, "the part read");
      await page.locator(".brain-content").evaluate((el) => (el.scrollTop = el.scrollHeight));
      await page.getByText("Hasta aquí lo que se muestra", { exact: false }).waitFor();
      const last = part.ok.text.slice(0, part.ok.text.lastIndexOf("\n")).split("\n").filter(Boolean).at(-1);
      await until(async () => (await page.locator(".note-md").innerText()).trimEnd().endsWith(last.replace(/^- /, "")), 5000, "the part's last line drawn");
      // Leaving it writes nothing: the whole note stays as it was.
      await page.locator('.note-row[data-path="Global/Otra.md"]').click();
      await until(async () => (await page.getByLabel("Título").inputValue()) === "Otra", 3000, "the other note open");
      await quietFor(700); // past the autosave's wait: nothing is written
      assert.equal(app.calls.filter((c) => c.cmd === "brain_write").length, 0);
      assert.equal(read("Global/Enorme.md"), text);
    }, { files: { "Global/Enorme.md": text, "Global/Otra.md": "otra\n" } });
  });
});

/** Makes a folder one that no write gets into (root ignores modes: the immutable flag), or writable again. */
function lockFolder(dir, locked) {
  if (process.getuid() === 0) execFileSync("chattr", [locked ? "+i" : "-i", dir]);
  else chmodSync(dir, locked ? 0o555 : 0o755);
}

describe("a save that fails", () => {
  it("keeps the typing, says why, and writes it on the next change or when the note is opened again", async () => {
    await withBrain(async ({ page, file, read, app }) => {
      const folder = file("Global");
      const area = page.getByLabel("Contenido de la nota");
      const error = page.locator(".editor-error");
      try {
        await page.locator(".note-row", { hasText: "Plan" }).click();
        await page.getByRole("button", { name: "Editar" }).click();
        await until(async () => (await area.inputValue()) === "uno\n", 3000, "note loaded");

        // Typed while the folder cannot be written: told, kept, and written with the next change.
        lockFolder(folder, true);
        await area.fill("uno\ndos\n");
        await error.waitFor({ timeout: scaled(5000) });
        assert.match(await error.textContent(), /^No se pudo guardar Global\/Plan\.md: /);
        await app.screenshot("brain-save-failed.png");
        lockFolder(folder, false);
        await area.press("End");
        await area.type("tres\n");
        await until(() => read("Global/Plan.md") === "uno\ndos\ntres\n", 5000, "the typing written with the next change");
        await until(async () => (await error.count()) === 0, 3000, "the error gone after the write");

        // Typed, failed, and the note left: opening it again brings the typing back and writes it.
        lockFolder(folder, true);
        await area.fill("cuatro\n");
        await error.waitFor({ timeout: scaled(5000) });
        await page.locator(".note-row", { hasText: "Otra" }).click();
        await until(async () => (await page.getByLabel("Título").inputValue()) === "Otra", 3000, "other note open");
        await quietFor(300); // a look that the failed typing is not written on leaving
        assert.equal(read("Global/Plan.md"), "uno\ndos\ntres\n");
        lockFolder(folder, false);
        await page.locator(".note-row", { hasText: "Plan" }).click();
        await until(async () => (await area.inputValue()) === "cuatro\n", 3000, "the typing offered again");
        await until(() => read("Global/Plan.md") === "cuatro\n", 5000, "the kept typing written");
        assert.equal(await page.locator(".editor-conflict").count(), 0, "no agent question for a failed write");
      } finally {
        lockFolder(folder, false);
      }
    }, { files: { "Global/Plan.md": "uno\n", "Global/Otra.md": "otra\n" } });
  });
});

describe("typing that could not be written", () => {
  const copies = (home) => {
    const f = join(home.appData, "unsaved-notes.json");
    return existsSync(f) ? JSON.parse(readFileSync(f, "utf8")) : {};
  };

  it("is written or named as the window closes, kept in the data folder, and offered at a later start", async () => {
    const home = makeHome();
    const vault = home.folder("velto-vault-");
    // Both starts work on one home; it goes at the end.
    const same = { ...home, remove() {} };
    const key = (path) => JSON.stringify([vault, path]);
    const folder = join(vault, "Global");
    try {
      await withBrain(async ({ page, read }) => {
        const area = page.getByLabel("Contenido de la nota");
        await page.locator(".note-row", { hasText: "Plan" }).click();
        await page.getByRole("button", { name: "Editar" }).click();
        await until(async () => (await area.inputValue()) === "uno\n", 3000, "note loaded");
        lockFolder(folder, true);
        await area.fill("uno\ndos\n");
        await page.locator(".editor-error").waitFor({ timeout: scaled(5000) });
        await until(() => copies(home)[key("Global/Plan.md")]?.text === "uno\ndos\n", 5000, "the copy in the data folder");
        // Another note typed just now, its autosave not due yet: the close writes it.
        await page.locator(".note-row", { hasText: "Otra" }).click();
        await page.getByRole("button", { name: "Editar" }).click();
        await until(async () => (await area.inputValue()) === "otra\n", 3000, "other note loaded");
        await area.fill("otra más\n");
        const left = await page.evaluate(() => window.__veltoBeforeQuit());
        assert.equal(read("Proyectos/web/Otra.md"), "otra más\n");
        assert.equal(left.length, 1, JSON.stringify(left));
        assert.equal(left[0].path, "Global/Plan.md");
        assert.equal(left[0].kept, true);
        assert.match(left[0].error, /^No se pudo guardar Global\/Plan\.md: /);
        assert.equal(read("Global/Plan.md"), "uno\n");
      }, { home: same, vault, files: { "Global/Plan.md": "uno\n", "Proyectos/web/Otra.md": "otra\n", "Global/Tercera.md": "suya\n", "Global/Igual.md": "igual\n" } });
      lockFolder(folder, false);
      // Two more copies, as an earlier run could have left them: one the note already holds.
      const file = join(home.appData, "unsaved-notes.json");
      writeFileSync(file, JSON.stringify({
        ...copies(home),
        [key("Global/Tercera.md")]: { vault, path: "Global/Tercera.md", text: "mía\n", at: Date.parse("2025-03-04T10:05:00") },
        [key("Global/Igual.md")]: { vault, path: "Global/Igual.md", text: "igual\n", at: 1 },
      }));

      await withBrain(async ({ page, read, app }) => {
        const offer = page.locator(".editor-offer");
        const area = page.getByLabel("Contenido de la nota");
        await page.locator(".note-row", { hasText: "Plan" }).click();
        await offer.waitFor({ timeout: scaled(5000) });
        assert.match(await offer.textContent(), /^Hay texto de esta nota que no se pudo guardar \(.+\)\. ¿Lo recuperas\?/);
        assert.equal(read("Global/Plan.md"), "uno\n", "nothing is written before the choice");
        await app.screenshot("brain-typing-offered.png");
        await page.getByRole("button", { name: "Recuperar" }).click();
        await until(async () => (await area.inputValue()) === "uno\ndos\n", 3000, "the typing back in the editor");
        await until(() => read("Global/Plan.md") === "uno\ndos\n", 5000, "the recovered typing written");
        await until(() => !(key("Global/Plan.md") in copies(home)), 5000, "its copy dropped once written");

        await page.locator(".note-row", { hasText: "Tercera" }).click();
        await offer.waitFor({ timeout: scaled(5000) });
        assert.match(await offer.textContent(), /4 mar 2025/);
        await page.getByRole("button", { name: "Descartar" }).click();
        await until(() => !(key("Global/Tercera.md") in copies(home)), 5000, "the copy given up");
        assert.equal(read("Global/Tercera.md"), "suya\n");
        assert.equal(await offer.count(), 0);

        await page.locator(".note-row", { hasText: "Igual" }).click();
        await until(() => !(key("Global/Igual.md") in copies(home)), 5000, "a copy the note already holds goes quietly");
        assert.equal(await offer.count(), 0);
      }, { home: same, vault });
    } finally {
      lockFolder(folder, false);
      home.remove();
    }
  });
});

describe("scope and settings", () => {
  const web = { id: "11111111-1111-4111-8111-111111111111", name: "web", path: "/tmp", machineId: "local", color: "#5c7cfa" };
  const stored = (home) => JSON.parse(home.readStore());

  it("starts a project's tab on its folder, given one and saved, and makes new notes there", async () => {
    const files = { "Global/Uno.md": "uno", "Proyectos/api/Dos.md": "dos", "Proyectos/web/Tres.md": "tres" };
    await withBrain(async ({ page, read, home }) => {
      const scope = page.getByLabel("Qué notas mostrar");
      await until(async () => (await scope.inputValue()) === "p:web", 3000, "project scope");
      await until(() => stored(home).projects?.[0]?.brainFolder === "web", 3000, "folder saved with the project");
      await until(async () => (await rowTitles(page)).join() === "Tres", 3000, "project notes only");
      assert.deepEqual(await scope.locator("option").allTextContents(), ["Todas", "Global", "api", "web"]);
      await page.getByRole("button", { name: "Nueva nota" }).click();
      await until(() => read("Proyectos/web/Nota nueva.md") === "", 3000, "new note in the project");
      // The open note stays open when the scope hides it.
      await scope.selectOption("global");
      await until(async () => (await rowTitles(page)).join() === "Uno", 3000, "global notes");
      assert.equal(await page.getByLabel("Título").inputValue(), "Nota nueva");
    }, { files, projects: [web], projectId: web.id });
  });

  it("switches the brain off, resets a blank folder and opens the folder outside", async () => {
    await withBrain(async ({ page, home }) => {
      await page.getByRole("button", { name: "Ajustes del cerebro" }).click();
      const panel = page.getByLabel("Ajustes del cerebro", { exact: true }).and(page.locator(".brain-settings"));
      const check = panel.getByLabel("Los agentes usan el cerebro");
      assert.equal(await check.isChecked(), true);
      await check.uncheck();
      await until(() => stored(home).settings?.brain?.enabled === false, 3000, "switch stored");
      const folder = panel.getByLabel("Carpeta");
      await folder.fill("   ");
      await folder.blur();
      await until(() => stored(home).settings?.brain?.vault === "~/Velto Dezivaz", 3000, "default folder stored");
      assert.equal(stored(home).settings.brain.enabled, false, "the other member kept");
      assert.equal(await folder.inputValue(), "~/Velto Dezivaz");
      // The default vault is made in the home folder by the next listing.
      await until(() => existsSync(join(home.home, "Velto Dezivaz", "Global")), 3000, "default vault made");
      await panel.getByRole("button", { name: "Mostrar en Finder" }).click();
      await panel.getByRole("button", { name: "Abrir en Obsidian" }).click();
      const abs = join(home.home, "Velto Dezivaz");
      await until(async () => (await page.evaluate(() => window.__opened)).length === 2, 3000, "opener called twice");
      assert.deepEqual(await page.evaluate(() => window.__opened), [
        { paths: [abs] },
        { url: "obsidian://open?path=" + encodeURIComponent(abs) },
      ]);
    });
  });
});

describe("agents", () => {
  it("shows an agent's write in Actividad with its differences and undoes it", async () => {
    await withBrain(async ({ page, vault, read, app }) => {
      const client = await agent(vault);
      try {
        const res = await client.callTool({ name: "brain_write", arguments: { note: "Despliegue", content: "Se despliega con `make deploy`.", reason: "El usuario lo explicó" } });
        assert.equal(res.isError, false);
      } finally {
        await client.close();
      }
      assert.ok(read("Global/Despliegue.md").includes("autor: ia"));
      await focusWindow(page);
      await page.getByRole("button", { name: "Actividad" }).click();
      const card = page.locator(".change-card");
      await card.waitFor();
      assert.equal(await card.locator(".chip").textContent(), "Nueva");
      assert.equal(await card.locator(".change-title").textContent(), "Despliegue");
      assert.match(await card.locator(".change-when").textContent(), /^Claude, \d{4}-\d\d-\d\d · /);
      assert.equal(await card.locator(".change-reason").textContent(), "El usuario lo explicó");
      await card.getByRole("button", { name: "Ver cambios" }).click();
      const diff = card.locator(".code-block");
      assert.equal(await diff.getAttribute("data-code-name"), "Global/Despliegue.md");
      assert.ok((await diff.locator("tr.row-add").count()) >= 4);
      assert.equal(await diff.locator(".code-counts").textContent(), "+5 -0");
      await app.screenshot("brain-activity.png");
      await card.getByRole("button", { name: "Deshacer (borrar la nota)" }).click();
      await until(() => read("Global/Despliegue.md") === null, 3000, "undo removing the note");
      await page.getByText("Los agentes todavía no han escrito nada.", { exact: false }).waitFor();
    });
  });

  it("writes typing that goes on while a save is still writing after that save, and asks nothing", async () => {
    await withBrain(async ({ page, read }) => {
      await page.locator(".note-row", { hasText: "Plan" }).click();
      await page.getByRole("button", { name: "Editar" }).click();
      const area = page.getByLabel("Contenido de la nota");
      await until(async () => (await area.inputValue()) === "uno\n", 3000, "note loaded");
      // A slow machine: the first save's write lands on disk but its answer comes late, and the
      // typing goes on meanwhile. Its own save must not take the first one's text for an agent's.
      await page.evaluate(() => {
        const receive = window.__veltoReceive;
        window.__lateAnswers = new Set();
        window.__late = [];
        window.__veltoReceive = (m) => (m && window.__lateAnswers.has(m.id) ? window.__late.push(m) : receive(m));
        window.__hold.add("brain_write");
      });
      await area.fill("dos\n");
      await until(() => page.evaluate(() => window.__held.length === 1), 5000, "the first save writing");
      await page.evaluate(() => window.__hold.add("brain_read_part"));
      await area.fill("dos tres\n");
      await quietFor(1500); // past the next save's turn
      await page.evaluate(() => {
        const [first, ...rest] = window.__held.splice(0);
        window.__lateAnswers.add(JSON.parse(first).id);
        window.__held.push(first, ...rest);
        window.__release();
      });
      await until(() => read("Global/Plan.md") === "dos\n", 3000, "the first save on disk");
      await quietFor(500); // whatever the next save reads now, it reads before the first one's answer
      await page.evaluate(() => {
        window.__lateAnswers.clear();
        for (const m of window.__late.splice(0)) window.__veltoReceive(m);
      });
      await until(() => read("Global/Plan.md") === "dos tres\n", 5000, "the later typing written");
      assert.equal(await page.locator(".editor-conflict").count(), 0, "no question about an agent's change");
      assert.equal(await area.inputValue(), "dos tres\n");
    }, { files: { "Global/Plan.md": "uno\n" } });
  });

  it("asks before overwriting an agent's change of the open note", async () => {
    await withBrain(async ({ app, page, vault, read }) => {
      await page.locator(".note-row", { hasText: "Plan" }).click();
      await page.getByRole("button", { name: "Editar" }).click();
      const area = page.getByLabel("Contenido de la nota");
      await until(async () => (await area.inputValue()) === "uno\n", 3000, "note loaded");
      const client = await agent(vault);
      try {
        const write = (content) => client.callTool({ name: "brain_write", arguments: { note: "Global/Plan.md", content, reason: "" } });
        // The typing's save is under way (its look at the note on disk held back) when the agent
        // writes, and the page's reading of the agent's change is answered first.
        const typeAsTheAgentWrites = async (typed, theirs) => {
          await page.evaluate(() => ["brain_read_part", "brain_write"].forEach((c) => window.__hold.add(c)));
          await area.fill(typed);
          await until(() => page.evaluate(() => window.__held.length === 1), 5000, "the save under way");
          await write(theirs);
          await until(() => page.evaluate(() => window.__held.length === 2), 5000, "the change read");
          await page.evaluate(() => window.__release(true));
        };
        await typeAsTheAgentWrites("mío\n", "del agente\n");
        const agentText = read("Global/Plan.md");
        const question = page.locator(".editor-conflict");
        await question.waitFor();
        await quietFor(800); // a look that nothing is written while the question waits
        assert.equal(read("Global/Plan.md"), agentText, "nothing is overwritten before the answer");
        await question.getByRole("button", { name: "Conservar la mía" }).click();
        await until(() => read("Global/Plan.md") === "mío\n", 3000, "the user's text kept");
        // The refresh after the save settles before the agent writes again: the note is read again after the write.
        const last = (cmd) => app.calls.findLastIndex((c) => c.cmd === cmd);
        await until(() => last("brain_read_part") > last("brain_write") && app.answers.some((a) => a.id === app.calls[last("brain_read_part")].id), 3000, "the note read again");
        assert.equal(await area.inputValue(), "mío\n");

        await typeAsTheAgentWrites("mío otra vez\n", "otra vez del agente\n");
        const second = read("Global/Plan.md");
        await question.waitFor();
        await question.getByRole("button", { name: "Usar la suya" }).click();
        await until(async () => (await area.inputValue()) === second, 3000, "the agent's text shown");
        await quietFor(800); // a look that the typing taken back is not written
        assert.equal(read("Global/Plan.md"), second);

        // Typing left when the note closes under an agent's change is offered again when it opens.
        await page.evaluate(() => ["brain_read_part", "brain_write"].forEach((c) => window.__hold.add(c)));
        await area.fill("lo que escribía\n");
        await write("la tercera del agente\n");
        const third = read("Global/Plan.md");
        await page.locator(".note-row", { hasText: "Otra" }).click();
        await page.evaluate(() => window.__release());
        await until(async () => (await page.getByLabel("Título").inputValue()) === "Otra", 3000, "other note open");
        await quietFor(300); // a look that closing writes nothing
        assert.equal(read("Global/Plan.md"), third, "nothing written on closing");
        await page.locator(".note-row", { hasText: "Plan" }).click();
        await question.waitFor();
        assert.equal(await area.inputValue(), "lo que escribía\n");
        await question.getByRole("button", { name: "Conservar la mía" }).click();
        await until(() => read("Global/Plan.md") === "lo que escribía\n", 3000, "the held typing kept");
      } finally {
        await client.close();
      }
    }, { files: { "Global/Plan.md": "uno\n", "Global/Otra.md": "otra\n" } });
  });
});

describe("the vault changed outside the window", () => {
  it("removed while open and made again by an agent's tool server: the list shows what is there, the open note says it is gone and keeps the typing", async () => {
    await withBrain(async ({ page, vault, read, app, home }) => {
      const area = page.getByLabel("Contenido de la nota");
      await page.locator(".note-row", { hasText: "Plan" }).click();
      await page.getByRole("button", { name: "Editar" }).click();
      await until(async () => (await area.inputValue()) === "uno\n", 3000, "note loaded");

      // Removed from outside (a shell), then made again by an agent writing a note; the window
      // keeps its focus all along, so only the folder's watch tells the page.
      rmSync(vault, { recursive: true, force: true });
      const client = await agent(vault);
      try {
        const res = await client.callTool({ name: "brain_write", arguments: { note: "Nueva", content: "del agente", reason: "" } });
        assert.equal(res.isError, false);
      } finally {
        await client.close();
      }
      await until(async () => JSON.stringify(await rowTitles(page)) === '["Nueva"]', 5000, "the list as the vault is now");
      const gone = page.locator(".editor-gone");
      await gone.waitFor({ timeout: scaled(3000) });
      assert.match(await gone.textContent(), /^Esta nota ya no está en el cerebro/);

      // Typing in the gone note is kept, in the editor and in the data folder, and not written unasked.
      await area.fill("uno\nmío\n");
      const copies = () => {
        const f = join(home.appData, "unsaved-notes.json");
        return existsSync(f) ? JSON.parse(readFileSync(f, "utf8")) : {};
      };
      await until(() => copies()[JSON.stringify([vault, "Global/Plan.md"])]?.text === "uno\nmío\n", 5000, "the copy in the data folder");
      await quietFor(800); // past the autosave: nothing is written
      assert.equal(read("Global/Plan.md"), null);
      assert.match(await gone.locator("span").textContent(), /Lo que escribiste se conserva aquí\.$/);
      // Closing the window now would name it, with its copy kept, and write nothing.
      const left = await page.evaluate(() => window.__veltoBeforeQuit());
      assert.deepEqual(left, [{ path: "Global/Plan.md", error: "Global/Plan.md ya no está en el cerebro", kept: true }]);
      assert.equal(read("Global/Plan.md"), null);
      await app.screenshot("brain-note-gone.png");
      await gone.getByRole("button", { name: "Volver a crearla" }).click();
      await until(() => read("Global/Plan.md") === "uno\nmío\n", 3000, "the note made again with the typing");
      await until(async () => (await gone.count()) === 0, 3000, "the note listed again");
      assert.deepEqual((await rowTitles(page)).sort(), ["Nueva", "Plan"]);

      // Removed again with nothing typed: the editor says so and closes when asked.
      rmSync(join(vault, "Global", "Plan.md"));
      await gone.waitFor({ timeout: scaled(5000) });
      await gone.getByRole("button", { name: "Cerrar" }).click();
      await page.getByText("Aquí guardas lo que quieres que los agentes sepan", { exact: false }).waitFor();
      assert.deepEqual(await rowTitles(page), ["Nueva"]);
    }, { files: { "Global/Plan.md": "uno\n", "Global/Otra.md": "otra\n" } });
  });
});

describe("graph", () => {
  it("draws 300 linked notes; hover brings out a note, a click opens it, zoom stays between 0.2 and 4", async () => {
    const files = {};
    for (let i = 0; i < 300; i++) {
      const folder = i % 3 === 0 ? "Proyectos/web" : "Global";
      files[`${folder}/N${i}.md`] = `Nota ${i}: [[N${(i + 1) % 300}]] [[N${(i * 7 + 3) % 300}]]`;
    }
    await withBrain(async ({ page, app }) => {
      await page.getByRole("button", { name: "Grafo" }).click();
      await page.getByLabel("Grafo de notas").waitFor();
      await until(() => page.evaluate(() => window.__veltoGraph && window.__veltoGraph.inspect().nodes.length === 300 && !window.__veltoGraph.running), 10000, "layout done");
      const info = await page.evaluate(() => window.__veltoGraph.inspect());
      assert.equal(info.edges, 600);
      const box = await page.getByLabel("Grafo de notas").boundingBox();
      // The backing store follows the pixel density.
      const backing = await page.evaluate(() => {
        const c = document.querySelector(".graph-canvas");
        return [c.width, c.height, devicePixelRatio];
      });
      assert.deepEqual(backing, [Math.round(box.width * backing[2]), Math.round(box.height * backing[2]), backing[2]]);
      await app.screenshot("brain-graph.png");

      // A node near the middle, hovered and clicked.
      const cx = box.x + box.width / 2;
      const cy = box.y + box.height / 2;
      const target = info.nodes.reduce((best, n) => (Math.hypot(n.x - cx, n.y - cy) < Math.hypot(best.x - cx, best.y - cy) ? n : best));
      await page.mouse.move(Math.round(target.x), Math.round(target.y));
      await until(() => page.evaluate(() => window.__veltoGraph.inspect().hovered), 2000, "hover");
      const hovered = await page.evaluate(() => window.__veltoGraph.inspect().hovered);
      assert.equal(await page.locator(".graph-canvas").evaluate((c) => c.style.cursor), "pointer");
      await app.screenshot("brain-graph-hover.png");

      // Zoom about the pointer keeps the point under it, and stops at 4 and 0.2.
      for (let i = 0; i < 12; i++) await page.mouse.wheel(0, -400);
      await until(() => page.evaluate(() => window.__veltoGraph.inspect().view.k === 4), 3000, "zoom 4");
      const zoomed = await page.evaluate((id) => window.__veltoGraph.inspect().nodes.find((n) => n.id === id), target.id);
      // The pointer sits on whole pixels: the node keeps its offset from it, four times larger.
      const [px, py] = [Math.round(target.x), Math.round(target.y)];
      assert.ok(Math.hypot(zoomed.x - (px + (target.x - px) * 4), zoomed.y - (py + (target.y - py) * 4)) < 0.5, "the point under the pointer stays");
      for (let i = 0; i < 20; i++) await page.mouse.wheel(0, 400);
      await until(() => page.evaluate(() => window.__veltoGraph.inspect().view.k === 0.2), 3000, "zoom 0.2");
      for (let i = 0; i < 20; i++) await page.mouse.wheel(0, -400);
      await until(() => page.evaluate(() => window.__veltoGraph.inspect().view.k === 4), 3000, "zoom 4 again");
      for (let i = 0; i < 4; i++) await page.mouse.wheel(0, 200);
      const k = await page.evaluate(() => window.__veltoGraph.inspect().view.k);
      // A refresh that lists the same notes keeps the layout and the view.
      const listings = app.calls.filter((c) => c.cmd === "brain_list").length;
      await focusWindow(page);
      await until(() => app.calls.filter((c) => c.cmd === "brain_list").length > listings, 3000, "refresh on focus");
      const refresh = app.calls.filter((c) => c.cmd === "brain_list").at(-1);
      await until(() => app.answers.some((a) => a.id === refresh.id), 3000, "the refresh answered");
      await quietFor(300); // a look that the same listing moves nothing
      assert.deepEqual(await page.evaluate(() => [window.__veltoGraph.inspect().view.k, window.__veltoGraph.running]), [k, false]);

      // A drag pans and opens nothing.
      const before = await page.evaluate((id) => window.__veltoGraph.inspect().nodes.find((n) => n.id === id), hovered);
      await page.mouse.move(before.x, before.y);
      await page.mouse.down();
      await page.mouse.move(before.x + 40, before.y + 10, { steps: 2 });
      await page.mouse.up();
      const panned = await page.evaluate((id) => window.__veltoGraph.inspect().nodes.find((n) => n.id === id), hovered);
      assert.ok(Math.abs(panned.x - before.x - 40) < 1 && Math.abs(panned.y - before.y - 10) < 1);
      assert.equal(await page.getByLabel("Grafo de notas").count(), 1, "still on the graph");
      assert.equal((await page.evaluate(() => window.__veltoGraph.inspect().view.k)), k);

      // A press and release on the node opens it in the notes view.
      await page.mouse.move(panned.x, panned.y);
      await page.mouse.down();
      await page.mouse.up();
      await until(async () => (await page.locator(".note-editor").getAttribute("data-note-path").catch(() => null)) === hovered, 3000, "note opened from the graph");
      assert.equal(await page.getByRole("button", { name: "Notas" }).getAttribute("aria-pressed"), "true");
    }, { files });
  });
});
