// The chat tab in Chromium against the real core (velto-harness) and the
// claude stand-in: a whole conversation, tool groups with diffs, permission
// and question cards, interrupt, resume, "@" completion over a git project,
// the usage meter, and agent output that must stay inert.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { mkdirSync, readFileSync, writeFileSync, existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { atRest, makeHome, quietFor, suiteRig, until } from "../../../tests/browser/rig.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const standins = resolve(here, "../../../../tests/standins/chat");
const PROJECT_ID = "11111111-1111-4111-8111-111111111111";

const rig = suiteRig();

/** A real git project with a few files, removed with `home`. */
function makeProject(home) {
  const dir = home.folder("velto-chat-project-");
  for (const [file, text] of Object.entries({
    "src/app.ts": "export const answer = 41;\nexport const name = \"velto\";\n",
    "src/util/format.ts": "export const f = 1;\n",
    "README.md": "# demo\n",
    "docs/apply.md": "notes\n",
  })) {
    mkdirSync(dirname(join(dir, file)), { recursive: true });
    writeFileSync(join(dir, file), text);
  }
  execFileSync("git", ["init", "-q"], { cwd: dir });
  execFileSync("git", ["add", "."], { cwd: dir });
  return dir;
}

/**
 * Opens the app with one project and one chat tab (agent given or not) over a
 * fresh home whose login PATH finds the claude stand-in first.
 */
async function withChat({ agent, chats = [], resume, theme = "dark", prepare } = {}, fn) {
  const home = makeHome();
  const project = makeProject(home);
  home.pathFirst([standins]);
  const tab = { key: "c1", kind: "chat", projectId: PROJECT_ID };
  if (agent) tab.agent = agent;
  if (resume) tab.resume = resume;
  home.writeStore({
    projects: [{ id: PROJECT_ID, name: "demo", path: project, machineId: "local", color: "#5c7cfa" }],
    settings: { theme },
    chats,
    tabs: { tabs: [tab], layout: { type: "group", id: "g", keys: ["c1"], active: "c1" }, activeGroupId: "g" },
  });
  if (prepare) prepare(home, project);
  const input = () => {
    const f = join(home.home, "standin", "input.jsonl");
    return existsSync(f) ? readFileSync(f, "utf8").trim().split("\n").filter(Boolean).map((l) => JSON.parse(l)) : [];
  };
  await rig.withApp({ home, open: { colorScheme: theme } }, async ({ app, page }) => {
    await until(() => page.locator(".chat-view").count(), 8000, "chat view");
    await fn({ app, page, home, project, input });
  });
}

const say = async (page, text) => {
  const box = page.locator(".chat-view .composer-text").last();
  await box.fill(text);
  await box.press("Enter");
};
// An item's text once it is laid out (or what it shows after 5 s, for the assertion to
// tell): the transcript's items and reply pieces skip drawing their content
// (content-visibility) until the frame after they come, and innerText leaves it out until then.
const laidOut = async (locator, shown = /\S/) => {
  let text = "";
  await until(async () => shown.test((text = await locator.innerText())), 5000, "the item laid out").catch(() => {});
  return text;
};
/** The turn's end; a chat's first message waits for the skills' installation (up to 8 s) first. */
const idle = (page) => until(() => page.locator('.chat-view[data-status="idle"]').count(), 20000, "idle chat");

describe("chat tab", () => {
  it("starts from the start screen and streams a markdown answer", async () => {
    for (const theme of ["dark", "light"]) {
      await withChat({ theme }, async ({ app, page, input }) => {
        await until(() => page.locator(".start-screen").count(), 5000, "start screen");
        assert.equal(await page.locator(".start-title").innerText(), "¿Qué hacemos en demo?");
        assert.equal(await page.locator('.agent-picker [role="radio"]').count(), 3);
        await atRest(page);
        await app.screenshot(`start-${theme}.png`);
        if (theme === "light") return;
        // A suggestion fills the composer without sending.
        // The composer takes the text in an effect after the click's render, not within the click.
        await page.getByRole("button", { name: "Buscar bugs" }).click();
        const composer = page.locator(".composer-text");
        await until(async () => (await composer.inputValue()) === "Busca posibles bugs en ", 5000, "the suggestion in the composer");
        await say(page, "hola mundo");
        await until(() => page.locator(".item-assistant").count(), 8000, "reply");
        await idle(page);
        const reply = page.locator(".item-assistant").last();
        assert.match(await laidOut(reply, /Recibido: hola mundo/), /Recibido: hola mundo/);
        assert.equal(await reply.locator(".chat-md > table td").count(), 2);
        assert.equal(await reply.locator('.code-block[data-code-name="ts"]').count(), 1);
        assert.match(await laidOut(page.locator(".item-result")), /1\.2 s\s*· \$0\.0042/);
        assert.equal(await page.locator(".chat-header .chat-status").innerText(), "· Listo");
        assert.equal(await page.locator(".chat-header .chat-model").innerText(), "Sonnet 4.5");
        // Retry sits on the reply just before the last item while idle.
        assert.equal(await page.getByRole("button", { name: "Reintentar" }).count(), 1);
        const sent = input().filter((l) => l.type === "user").map((l) => l.message.content);
        assert.deepEqual(sent, ["hola mundo"]);
      });
    }
  });

  it("asks before an edit, shows the diff, and allows it", async () => {
    await withChat({ agent: "claude" }, async ({ app, page, input, project }) => {
      await say(page, "edit src/app.ts");
      const card = page.locator(".item-permission.card");
      await until(() => card.count(), 8000, "permission card");
      assert.equal(await page.locator(".chat-view").getAttribute("data-status"), "awaiting");
      assert.match(await card.locator(".perm-title").innerText(), /Claude quiere editar\s*src\/app\.ts/);
      assert.equal(await card.locator(".row-del").count(), 1);
      assert.equal(await card.locator(".row-add .word-changed").innerText(), "42");
      assert.equal(await card.getByRole("button", { name: "Aceptar ediciones en esta sesión" }).count(), 1);
      // The message was sent from the composer, which is empty now: the card takes the keyboard.
      await until(() => page.evaluate(() => document.activeElement?.classList.contains("perm-allow")), 3000, "Permitir has the keyboard");
      assert.match(await laidOut(page.locator(".tool-call.status-awaiting"), /esperando permiso/), /esperando permiso/);
      await atRest(page);
      await app.screenshot("permission-dark.png");
      await card.getByRole("button", { name: /Permitir/ }).click();
      await idle(page);
      assert.match(await laidOut(page.locator(".item-permission.decided")), /Permitido · editar src\/app\.ts/);
      const answer = input().find((l) => l.type === "control_response");
      assert.equal(answer.response.response.behavior, "allow");
      // The group's file chip counts the change and shows its rows on hover.
      const chip = page.getByRole("button", { name: "Ver diff de src/app.ts" });
      assert.match(await laidOut(chip, /app\.ts\s*\+1\s*−1/), /app\.ts\s*\+1\s*−1/);
      await chip.hover();
      await until(() => page.locator(".chip-panel").count(), 3000, "diff panel");
      assert.equal(await page.locator(".chip-panel .chip-panel-path").innerText(), "src/app.ts");
      // A row opens its detail: the Read's output.
      await page.locator(".tool-row", { hasText: "Leer" }).click();
      assert.match(await page.locator(".call-output").first().innerText(), /export const answer = 41;/);
      assert.ok(project);
    });
  });

  it("denies a command with a reason; Enter held from before never answers", async () => {
    await withChat({ agent: "claude" }, async ({ page, input }) => {
      await say(page, "bash npm test");
      const card = page.locator(".item-permission.card");
      await until(() => card.count(), 8000, "permission card");
      assert.equal(await card.getByRole("button", { name: "Permitir siempre Bash(npm test:*)" }).count(), 1);
      assert.equal(await card.locator('.code-block[data-code-name="bash"]').count(), 1);
      // With an empty composer without focus the card takes the focus, but a repeated Enter does nothing.
      await page.locator(".composer-text").evaluate((el) => el.blur());
      await page.evaluate(() => {
        document.querySelector(".perm-allow").focus();
        document.activeElement.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", repeat: true, bubbles: true }));
      });
      await quietFor(200); // a look that the repeated Enter answers nothing
      assert.equal(input().filter((l) => l.type === "control_response").length, 0);
      await card.getByRole("button", { name: "Rechazar…" }).click();
      const reason = card.getByPlaceholder("¿Por qué? Claude lo tendrá en cuenta (opcional)");
      await reason.fill("no quiero que corra ahora");
      await reason.press("Enter");
      await idle(page);
      assert.match(await laidOut(page.locator(".item-permission.decided")), /Rechazado · ejecutar un comando/);
      assert.match(await laidOut(page.locator(".tool-call.status-denied"), /rechazado/), /rechazado/);
      const answer = input().find((l) => l.type === "control_response");
      assert.deepEqual(answer.response.response, { behavior: "deny", message: "no quiero que corra ahora" });
    });
  });

  it("answers a question card one question at a time", async () => {
    await withChat({ agent: "claude" }, async ({ app, page, input }) => {
      await say(page, "ask");
      const card = page.locator(".item-question.card");
      await until(() => card.count(), 8000, "question card");
      // Items are laid out only once in sight (content-visibility): their text reads "" until then.
      assert.equal(await laidOut(card.locator(".question-header")), "ALCANCE");
      assert.match(await card.locator(".question-counter").innerText(), /1\s*\/\s*2/);
      await atRest(page);
      await app.screenshot("question-dark.png");
      await card.getByRole("radio", { name: /La interfaz/ }).click();
      await until(async () => (await card.locator(".question-text").innerText()) === "¿Cómo quieres el informe?", 3000, "second question");
      await card.getByRole("checkbox", { name: "Lista" }).click();
      await card.getByRole("checkbox", { name: "Tabla" }).click();
      await card.getByRole("button", { name: "Enviar" }).click();
      await idle(page);
      assert.equal(await laidOut(page.locator(".item-question.decided")), "Respondido: La interfaz · Lista, Tabla");
      const answer = input().find((l) => l.type === "control_response");
      assert.deepEqual(answer.response.response.updatedInput.answers, { "¿Qué parte reviso?": "La interfaz", "¿Cómo quieres el informe?": "Lista, Tabla" });
    });
  });

  it("interrupts a turn with Escape, but not while a list is open", async () => {
    await withChat({ agent: "claude" }, async ({ page, input }) => {
      await say(page, "slow");
      await until(() => page.locator(".item-assistant.streaming").count(), 8000, "streaming");
      const box = page.locator(".composer-text");
      await box.fill("@");
      await until(() => page.locator(".completion").count(), 3000, "file list");
      await box.press("Escape");
      assert.equal(await page.locator(".completion").count(), 0);
      assert.equal(input().filter((l) => l.type === "control_request").length, 0);
      await box.fill("");
      assert.equal(await page.getByRole("button", { name: "Detener" }).count(), 1);
      await box.press("Escape");
      await idle(page);
      assert.equal(input().filter((l) => l.type === "control_request")[0].request.subtype, "interrupt");
      assert.equal(await laidOut(page.locator(".item-notice")), "Interrumpido");
      assert.equal(await page.locator(".item-result .result-error").count(), 0);
    });
  });

  it("resumes a past conversation from the start screen with its transcript", async () => {
    const id = "0b1e2f3a-resume-4c5d";
    const chats = [{ sessionId: id, projectId: PROJECT_ID, title: "Arreglar el login", updatedAt: Date.now() - 3 * 60_000, agent: "claude" }];
    const prepare = (home) => {
      const dir = join(home.home, ".claude", "projects", "-tmp-demo");
      mkdirSync(dir, { recursive: true });
      writeFileSync(
        join(dir, id + ".jsonl"),
        [
          { type: "user", message: { role: "user", content: "¿por qué falla el login?" }, timestamp: "2026-12-15T10:00:00Z" },
          { type: "assistant", message: { content: [{ type: "text", text: "Falta el **token**." }] } },
        ]
          .map((l) => JSON.stringify(l))
          .join("\n") + "\n",
      );
    };
    await withChat({ chats, prepare }, async ({ page, home }) => {
      await until(() => page.locator(".conversation-row").count(), 5000, "conversation rows");
      assert.match(await page.locator(".conversation-row").innerText(), /Arreglar el login\s*3 min/);
      await page.getByRole("button", { name: "Retomar: Arreglar el login" }).click();
      // The empty tab gives way to the resumed one.
      await until(() => page.locator(".item-user").count(), 8000, "replayed turns");
      assert.equal(await page.locator(".tab").count(), 1);
      // The replayed bubble is drawn on a later frame than the one that adds it.
      await until(async () => (await page.locator(".item-user").innerText()) === "¿por qué falla el login?", 8000, "the replayed question shown");
      assert.equal(await page.locator(".resumed-notice").count(), 0);
      // The stand-in writes its arguments as it starts: read once they are whole.
      const written = () => {
        try {
          return JSON.parse(readFileSync(join(home.home, "standin", "args.json"), "utf8"));
        } catch {
          return null;
        }
      };
      const args = await until(written, 20000, "claude started");
      assert.equal(args[args.indexOf("--resume") + 1], id);
      assert.equal(await page.getByRole("button", { name: "Historial" }).isEnabled(), true);
    });
  });

  it("shows the resumed notice until earlier turns arrive, and offers installing a missing agent", async () => {
    const chats = [{ sessionId: "gone-0001", projectId: PROJECT_ID, title: "Charla sin transcripción", updatedAt: Date.now(), agent: "claude" }];
    await withChat({ agent: "claude", resume: "gone-0001", chats }, async ({ page }) => {
      const notice = page.locator(".resumed-notice");
      await until(() => notice.count(), 5000, "resumed notice");
      assert.equal(await notice.locator(".resumed-title").innerText(), "Conversación retomada: Charla sin transcripción");
      assert.equal(await notice.locator(".resumed-text").innerText(), "Claude recuerda todo lo anterior. Los mensajes previos no se muestran aquí; escribe para continuar.");
    });
    // No codex on this login PATH: the start fails with the core's text, and the error offers the installation.
    await withChat({ agent: "codex" }, async ({ page }) => {
      await until(() => page.locator(".item-error").count(), 8000, "error item");
      assert.match(await page.locator(".item-error").textContent(), /No se encontró `codex`/);
      assert.equal(await page.locator(".chat-header .chat-title").innerText(), "Codex");
      await page.locator(".item-error").getByRole("button", { name: "Instalar" }).click();
      await until(() => page.locator('.tab[data-kind="terminal"]').count(), 3000, "terminal tab");
      await page.locator('.tab[data-kind="terminal"]').click();
      assert.equal(await page.locator(".item-error").count(), 1);
    });
  });

  it("completes @ over the project's git files and keeps the list once the chat has a handle", async () => {
    await withChat({}, async ({ page }) => {
      const box = page.locator(".composer-text");
      await box.fill("mira @app");
      await until(() => page.locator(".completion-row").count(), 5000, "file rows");
      const rows = await page.locator(".completion-row .completion-detail").allInnerTexts();
      assert.deepEqual(rows, ["src/app.ts", "docs/apply.md"]);
      await box.press("ArrowDown");
      await box.press("ArrowDown");
      await box.press("Enter");
      assert.equal(await box.inputValue(), "mira @src/app.ts ");
      await box.press("Enter");
      await until(() => page.locator(".chat-bottom .composer-text").count(), 5000, "transcript composer");
      await idle(page);
      const again = page.locator(".composer-text");
      await again.fill("@form");
      await until(() => page.locator(".completion-row").count(), 5000, "file rows after the first message");
      assert.deepEqual(await page.locator(".completion-row .completion-detail").allInnerTexts(), ["src/util/format.ts"]);
      await again.fill("/re");
      await until(() => page.locator(".completion-row").count(), 3000, "command rows");
      assert.deepEqual(await page.locator(".completion-row .completion-name").allInnerTexts(), ["/review"]);
      assert.match(await page.locator(".completion-footer").innerText(), /Skills de Velto y comandos de Claude Code/);
    });
  });

  it("shows every kind of item, light and dark, and an ended session", async () => {
    for (const theme of ["dark", "light"]) {
      await withChat({ agent: "claude", theme }, async ({ app, page }) => {
        await say(page, "hola");
        await idle(page);
        assert.equal(await laidOut(page.locator(".thinking-toggle")), "Razonamiento");
        await page.locator(".thinking-toggle").click();
        assert.equal(await page.locator(".thinking-text").innerText(), "Pienso en lo que pide.");
        await say(page, "edit src/app.ts");
        await until(() => page.locator(".perm-allow").count(), 8000, "permission card");
        await page.locator(".perm-allow").click();
        await idle(page);
        await say(page, "slow");
        await until(() => page.locator(".item-assistant.streaming").count(), 8000, "streaming");
        await page.locator(".composer-text").press("Escape");
        await idle(page);
        await say(page, "crash");
        await until(() => page.locator(".item-error").count(), 8000, "error item");
        // textContent: an item still outside the painted area has no inner text yet.
        assert.match(await page.locator(".item-error").textContent(), /boom: the model went away/);
        assert.equal(await page.locator(".chat-header .chat-status").innerText(), "· Sesión terminada");
        assert.equal(await page.locator(".session-ended").count(), 0);
        await atRest(page);
        await app.screenshot(`transcript-${theme}.png`);
      });
    }
  });

  it("changes mode and model, lists the history and follows the conversation in a terminal", async () => {
    const chats = [{ sessionId: "old-1", projectId: PROJECT_ID, title: "Otra charla", updatedAt: Date.now() - 2 * 3_600_000, agent: "codex" }];
    await withChat({ agent: "claude", chats }, async ({ app, page, input }) => {
      await say(page, "hola");
      await idle(page);
      await page.getByTitle("Permisos").click();
      assert.deepEqual(await page.locator(".bar-menu .menu-name").allInnerTexts(), ["Preguntar", "Aceptar ediciones", "Planificar", "Auto"]);
      assert.equal(await page.locator('.bar-menu [aria-checked="true"] .menu-name').innerText(), "Preguntar");
      await page.getByRole("menuitemradio", { name: /Aceptar ediciones/ }).click();
      assert.equal(await page.getByTitle("Permisos").innerText(), "Aceptar ediciones");
      assert.match(await page.getByTitle("Permisos").getAttribute("class"), /warn/);
      // The reported model (claude-sonnet-4-5-…) checks "sonnet", the longest key it contains.
      await page.getByTitle("Modelo").click();
      assert.equal(await page.locator('.bar-menu [aria-checked="true"] .menu-name').innerText(), "Sonnet");
      // Escape in the composer closes the menu and interrupts nothing.
      await page.locator(".composer-text").press("Escape");
      assert.equal(await page.locator(".bar-menu").count(), 0);
      await page.getByTitle("Modelo").click();
      await page.getByRole("menuitemradio", { name: /Opus/ }).click();
      await until(() => input().filter((l) => l.type === "control_request").length === 2, 3000, "control requests");
      const requests = input().filter((l) => l.type === "control_request").map((l) => l.request);
      assert.deepEqual(requests, [{ subtype: "set_permission_mode", mode: "acceptEdits" }, { subtype: "set_model", model: "opus" }]);
      // History: this conversation (recorded once it had a session id) and the older one.
      await page.getByRole("button", { name: "Historial" }).click();
      await until(async () => (await page.locator(".history-row").count()) === 2 && (await page.locator(".history-row.current").count()) === 1, 3000, "history rows");
      assert.match(await page.locator(".history-row.current").innerText(), /hola\s*ahora/);
      assert.match(await page.locator(".history-row").nth(1).innerText(), /Otra charla\s*hace 2 h/);
      await page.mouse.click(5, 400);
      assert.equal(await page.locator(".history-menu").count(), 0);
      // The terminal menu offers to continue here: the chat's own process stops first.
      await page.getByRole("button", { name: "Más opciones de terminal" }).click();
      assert.match(await page.locator(".head-menu").innerText(), /Abre claude --resume … con este chat/);
      await page.getByRole("menuitem", { name: /Seguir esta conversación en la terminal/ }).click();
      await until(() => page.locator('.tab[data-kind="terminal"]').count(), 3000, "terminal tab");
      const stop = app.calls.findIndex((c) => c.cmd === "chat_stop");
      assert.ok(stop >= 0, "chat_stop was called");
    });
  });

  it("fills the usage meter from the agent's usage lines", async () => {
    for (const theme of ["dark", "light"]) {
      await withChat({ agent: "claude", theme }, async ({ app, page }) => {
        assert.match(await page.locator(".meter-button").innerText(), /Uso/);
        await say(page, "usage");
        await idle(page);
        const meter = page.locator(".meter-button");
        await until(async () => /5 h/.test(await meter.innerText()), 5000, "plan window");
        assert.match(await meter.innerText(), /16%\s*Sesión \(5 h\)\s*42%\s*\$1\.25/);
        await meter.click();
        const panel = page.locator(".meter-panel");
        assert.match(await panel.innerText(), /ventana de 200k/);
        assert.match(await panel.innerText(), /31\.5k/);
        assert.match(await panel.innerText(), /Plan de Claude/);
        assert.match(await panel.innerText(), /Sesión \(5 horas\)\s*42%/);
        assert.match(await panel.innerText(), /se reinicia en 2 h 5 min|se reinicia en 2 h 4 min/);
        assert.match(await panel.innerText(), /Último turno\s*1 min 2 s/);
        assert.match(await panel.innerText(), /1 turno/);
        assert.match(await panel.innerText(), /actualizado hace \d+ s/);
        await app.screenshot(`meter-${theme}.png`);
        await page.keyboard.press("Escape");
        assert.equal(await panel.count(), 0);
      });
    }
  });

  it("draws a long reply only near sight: its end first, its start when scrolled to", async () => {
    await withChat({ agent: "claude" }, async ({ page }) => {
      await say(page, "huge 1000000");
      const reply = page.locator(".item-assistant").last();
      const pieces = () =>
        reply.evaluate((el) => {
          const md = el.querySelector(".chat-md");
          const slots = [...md.querySelectorAll(":scope > .md-piece")];
          const last = md.lastElementChild;
          return {
            count: Number(md.dataset.pieces),
            drawn: slots.filter((s) => s.childElementCount).map((s) => Number(s.dataset.piece)),
            last: last.dataset.piece === undefined ? null : { height: last.offsetHeight, drawn: last.childElementCount > 0 },
          };
        });
      await until(async () => (await reply.count()) && (await pieces()).last?.drawn, 20000, "the reply's end drawn");
      await until(() => reply.locator(".chat-md > .md-piece").last().evaluate((el) => el.textContent.endsWith("FIN")), 5000, "FIN on screen");
      const end = await pieces();
      assert.ok(end.count > 200, `${end.count} pieces`);
      assert.ok(end.drawn.length < 20, JSON.stringify(end.drawn));
      // The person scrolls up with the wheel: the start is drawn, the end let go at the height it had.
      const transcript = page.locator(".transcript");
      const box = await transcript.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.wheel(0, -1e9);
      await until(async () => (await pieces()).drawn.includes(0), 5000, "the first piece drawn");
      // Let go, the end stands as one box, at least as tall as its last piece was.
      await until(async () => (await pieces()).last === null, 5000, "the last pieces let go");
      assert.ok((await reply.evaluate((el) => el.querySelector(".chat-md").lastElementChild.offsetHeight)) >= end.last.height);
      assert.match(await reply.locator(".chat-md > .md-piece").first().innerText(), /Sección/);
    });
  });

  it("shows agent HTML as text, opens no javascript: link and fetches no remote image", async () => {
    let requests = 0;
    const images = createServer((_req, res) => {
      requests++;
      res.writeHead(200, { "content-type": "image/png" }).end();
    });
    await new Promise((ok) => images.listen(0, "127.0.0.1", ok));
    const port = images.address().port;
    try {
      await withChat({ agent: "claude" }, async ({ page, app }) => {
        await say(page, `html ${port}`);
        await idle(page);
        const reply = page.locator(".item-assistant").last();
        await until(async () => /<img src=x onerror="window.__pwned=1">/.test(await reply.innerText()), 3000, "the reply shown");
        assert.equal(await reply.locator("img, script").count(), 0);
        assert.equal(await reply.locator('a[href^="javascript"]').count(), 0);
        await reply.getByText("un enlace").click();
        assert.equal(await reply.locator('a[href="https://example.com/docs"]').count(), 1);
        assert.equal(await reply.locator(`a[href="http://127.0.0.1:${port}/captura.png"]`).innerText(), "captura");
        await reply.getByText("la web").click();
        await quietFor(200); // a look that the link runs nothing and fetches nothing
        assert.equal(await page.evaluate(() => window.__pwned), undefined);
        assert.equal(requests, 0);
        // The link went to the shell's opener, not to the page.
        assert.ok(app.calls.some((c) => c.cmd === "plugin:opener|open_url" && c.args.url === "https://example.com/docs"));
        assert.equal(page.url(), rig.server.url);
      });
    } finally {
      await new Promise((ok) => images.close(ok));
    }
  });
});
