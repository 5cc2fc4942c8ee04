// The built-in agent in the real page against the real core (velto-harness)
// and the Ollama stand-in: whole turns with reads, searches, edits, writes
// after "Permitir", commands, outside paths, plan mode, interrupt and resume.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { answerDialogs, makeHome, openApp, quietFor, suiteRig, until, webDir, scaled } from "../../../tests/browser/rig.mjs";

const standinPath = resolve(webDir, "../tests/standins/ollama/ollama_standin.py");
const MODEL = "qwen3-coder";
const PROJECT = "0b0c9d4e-0000-4000-8000-000000000001";

/** The Ollama stand-in with one model that uses tools; its log holds every request. */
async function startStandin(dir) {
  const log = join(dir, "ollama.log");
  const config = {
    models: [{ name: MODEL, size: 18_000_000_000, details: { parameter_size: "30B" } }],
    show: { [MODEL]: { capabilities: ["completion", "tools"], model_info: { "qwen3.context_length": 262144 } } },
  };
  const child = spawn("python3", [standinPath, JSON.stringify(config), log], { stdio: ["pipe", "pipe", "inherit"] });
  const port = await new Promise((ok, fail) => {
    createInterface({ input: child.stdout }).once("line", (l) => ok(Number(l.split(" ")[1])));
    child.once("exit", () => fail(new Error("stand-in ended")));
  });
  const url = `http://127.0.0.1:${port}`;
  return {
    url,
    async replies(list) {
      const r = await fetch(url + "/standin/replies", { method: "POST", body: JSON.stringify(list) });
      assert.equal(r.status, 200);
    },
    /** Replaces the models the server lists. */
    async models(list) {
      const r = await fetch(url + "/standin/models", { method: "POST", body: JSON.stringify(list) });
      assert.equal(r.status, 200);
    },
    /** The chat request bodies received so far. */
    chats() {
      if (!existsSync(log)) return [];
      // Only whole lines: the stand-in may be writing the last one.
      const text = readFileSync(log, "utf8");
      return text
        .slice(0, text.lastIndexOf("\n") + 1)
        .split("\n")
        .filter(Boolean)
        .map((l) => JSON.parse(l))
        .filter((r) => r.path === "/api/chat")
        .map((r) => JSON.parse(r.body));
    },
    stop: () => child.stdin.end(),
  };
}

const call = (name, args) => ({ function: { name, arguments: args } });

let definitions;
/** The tool definitions the page's records make, read from their sources: all of them, and plan mode's. */
async function toolDefinitions() {
  if (!definitions) {
    const { runnerImport } = await import("vite");
    const tools = join(webDir, "src/views/chat/agents/local/tools/index.ts");
    const { module } = await runnerImport(tools, { configFile: false, root: webDir, logLevel: "warn" });
    const plain = (v) => JSON.parse(JSON.stringify(v));
    definitions = { all: plain(module.PROJECT_TOOLS), plan: plain(module.projectToolsFor("plan")) };
  }
  return definitions;
}
const toolMessages = (body) => body.messages.filter((m) => m.role === "tool").map((m) => m.content);

let standin;
let standinHome;
const rig = suiteRig({
  async start() {
    standinHome = makeHome();
    standin = await startStandin(standinHome.home);
  },
  stop() {
    standin.stop();
    standinHome.remove();
  },
});

/** A project folder with a few files, and the workspace with one local chat tab on it. */
function seed(home, tab = {}, storedModel = MODEL) {
  const root = join(home.home, "proj");
  mkdirSync(join(root, "src"), { recursive: true });
  writeFileSync(join(root, "lines.txt"), Array.from({ length: 30 }, (_, i) => `line ${i + 1}`).join("\n") + "\n");
  writeFileSync(join(root, "twice.txt"), "x = 1\nx = 1\n");
  writeFileSync(join(root, "src", "app.ts"), "const a = 1;\nexport default a;\n");
  writeFileSync(join(home.home, "outside.txt"), "fuera\n");
  home.writeStore({
    machines: [],
    projects: [{ id: PROJECT, name: "proj", path: root, machineId: "local", color: "#5c7cfa", lastAgent: "local" }],
    // The project tools alone: the brain is off here (its tools have their own tests).
    settings: { theme: "dark", ollama: { url: standin.url, model: storedModel }, brain: { enabled: false } },
    chats: [],
    tabs: {
      tabs: [{ key: "c1", kind: "chat", projectId: PROJECT, agent: "local", ...tab }],
      layout: { type: "group", id: "g1", keys: ["c1"], active: "c1" },
      activeGroupId: "g1",
    },
  });
  return root;
}

async function withChat(replies, fn, tab, storedModel) {
  const home = makeHome();
  const root = seed(home, tab, storedModel);
  await standin.replies(replies);
  const before = standin.chats().length;
  await rig.withApp({ home }, async ({ app, page }) => {
    await page.getByRole("textbox", { name: "Mensaje" }).waitFor({ timeout: scaled(15000) });
    await fn({ app, page, home, root, bodies: () => standin.chats().slice(before) });
  });
}

async function send(page, text) {
  const box = page.getByRole("textbox", { name: "Mensaje" });
  await box.fill(text);
  await box.press("Enter");
}

async function setMode(page, name) {
  await page.locator(".composer-bar button").first().click();
  await page.getByRole("menuitemradio", { name: new RegExp("^" + name) }).click();
}

/** Waits until the stand-in has answered `n` chat requests of this test. */
const requests = (bodies, n) => until(() => bodies().length >= n || null, 15000, `${n} model requests`);

describe("local agent turns", () => {
  it("reads and searches, then answers; the transcript shows the calls and the answer", async () => {
    await withChat(
      [{ tool_calls: [call("read_file", { path: "lines.txt", limit: 2 }), call("search", { pattern: "export default" })] }, { content: "Listo: dos líneas.", split: 3 }],
      async ({ app, page, bodies, root }) => {
        await send(page, "mira el proyecto");
        await requests(bodies, 2);
        await page.getByText("Listo: dos líneas.").waitFor({ timeout: scaled(15000) });
        const [first, second] = bodies();
        assert.equal(first.model, MODEL);
        assert.equal(first.stream, true);
        assert.deepEqual(first.options, { num_ctx: 32768 });
        assert.deepEqual(first.tools, (await toolDefinitions()).all);
        assert.match(first.messages[0].content, new RegExp(`- Project root: ${root.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}\n`));
        // The files listing, then the skills installed on this computer for the chat.
        assert.match(first.messages[0].content, /Project files \(first 3\):\n(  \S+\n){3}\n# Velto skills\n/);
        assert.match(first.messages[0].content, /\n  lines.txt/);
        const [read, search] = toolMessages(second);
        assert.equal(read, "     1\tline 1\n     2\tline 2\n… (30 líneas en total)\n");
        assert.match(search, /src\/app\.ts:2:export default a;/);
        assert.equal(second.messages.at(-1).tool_name, "search");
        await app.screenshot("local-read.png");
      },
    );
  });

  it("refuses an edit whose old_string appears twice, with the text the model reads", async () => {
    await withChat(
      [{ tool_calls: [call("edit_file", { path: "twice.txt", old_string: "x = 1", new_string: "y" })] }, { content: "No pude." }],
      async ({ page, bodies, root }) => {
        await setMode(page, "Auto");
        await send(page, "cambia x");
        await requests(bodies, 2);
        assert.deepEqual(toolMessages(bodies()[1]), ["Error: old_string appears 2 times. Include more surrounding lines so it is unique."]);
        await page.getByText("No pude.").waitFor();
        assert.equal(readFileSync(join(root, "twice.txt"), "utf8"), "x = 1\nx = 1\n");
      },
    );
  });

  it("writes a file after Permitir, and a command that exits with 2 reaches the model as such", async () => {
    await withChat(
      [
        { tool_calls: [call("write_file", { path: "notes/new.txt", content: "hola\nmundo\n" })] },
        { tool_calls: [call("run_command", { command: "echo fallo; exit 2" })] },
        { content: "Hecho." },
      ],
      async ({ page, bodies, root }) => {
        await send(page, "escribe y prueba");
        const allow = page.locator(".perm-allow");
        await allow.waitFor({ timeout: scaled(15000) });
        assert.equal(existsSync(join(root, "notes/new.txt")), false, "nothing written before the answer");
        await allow.click();
        // The file is made before its text is written: wait for the whole text.
        await until(() => (existsSync(join(root, "notes/new.txt")) && readFileSync(join(root, "notes/new.txt"), "utf8") === "hola\nmundo\n") || null, 10000, "the file");
        assert.equal(readFileSync(join(root, "notes/new.txt"), "utf8"), "hola\nmundo\n");
        await page.locator(".perm-allow").waitFor({ timeout: scaled(15000) });
        await page.locator(".perm-allow").click();
        await requests(bodies, 3);
        const b = bodies();
        assert.deepEqual(toolMessages(b[1]), ["Wrote notes/new.txt (3 lines)."]);
        assert.equal(toolMessages(b[2])[1], "fallo\n[exit code 2]");
        await page.getByText("Hecho.").waitFor();
      },
    );
  });

  it("starts a new chat with a model the server has when the stored default is gone", async () => {
    await withChat(
      [{ content: "Hola." }],
      async ({ home, page, bodies }) => {
        await page.locator(".agent-picker [role=radio]:has(.agent-local)").click();
        const modelButton = page.locator(".composer-bar .menu-wrap .bar-btn").nth(1);
        await until(async () => (await modelButton.innerText()).trim() === MODEL, 10000, "the listed model on the button");
        await send(page, "hola");
        await requests(bodies, 1);
        assert.equal(bodies()[0].model, MODEL);
        await page.getByText("Hola.").waitFor({ timeout: scaled(15000) });
        // The first message stores the model it went out with as the default.
        await until(() => JSON.parse(home.readStore()).settings?.ollama?.model === MODEL || null, 5000, "the stored default");
      },
      { agent: undefined },
      "chat:1b",
    );
  });

  it("a restored chat whose model the server no longer has goes on with one it has, and follows the server's list", async () => {
    const ID = "5f0c9d4e-0000-4000-8000-0000000000bb";
    const home = makeHome();
    seed(home, { resume: ID }, "chat:1b");
    writeFileSync(
      join(home.appData, `local-chat-${ID}.json`),
      JSON.stringify({
        chat: {
          sessionId: ID,
          model: "chat:1b",
          messages: [{ role: "user", content: "antes" }, { role: "assistant", content: "respuesta de antes" }],
          items: [{ kind: "user", id: "user-1", text: "antes" }, { kind: "assistant", id: "assistant-1", text: "respuesta de antes", streaming: false }],
          updatedAt: 1,
        },
      }),
    );
    await standin.replies([{ content: "Sigo." }, { content: "Con el otro." }]);
    const count = standin.chats().length;
    const bodies = () => standin.chats().slice(count);
    const app = await openApp(rig.browser, rig.server, home);
    try {
      const { page } = app;
      // The restored transcript comes once the chat is open, after the skills' installation (up to 8 s).
      await page.getByText("respuesta de antes").waitFor({ timeout: scaled(30000) });
      const header = page.locator(".chat-header .chat-model");
      const button = page.locator(".composer-bar .menu-wrap .bar-btn").nth(1);
      await until(async () => (await header.innerText()) === MODEL && (await button.innerText()).trim() === MODEL, scaled(10000), "the server's model shown");
      await send(page, "¿sigues?");
      await requests(bodies, 1);
      assert.equal(bodies()[0].model, MODEL, "the first request goes out with a model the server has");
      await page.getByText("Sigo.").waitFor({ timeout: scaled(15000) });
      // The default is left as it was: nobody picked a model.
      assert.equal(JSON.parse(home.readStore()).settings.ollama.model, "chat:1b");

      // The model is removed from the server and another pulled: the open chat's menu follows.
      await standin.models([{ name: "llama3:8b", size: 4_700_000_000, details: { parameter_size: "8B" } }]);
      await button.click();
      await until(async () => (await page.getByRole("menuitemradio").allInnerTexts()).map((t) => t.split("\n")[0]).join() === "llama3:8b", scaled(10000), "the menu lists the server's models");
      await until(async () => (await button.innerText()).trim() === "llama3:8b", scaled(5000), "the chat takes the model the server has");
      await page.keyboard.press("Escape");
      await send(page, "otra");
      await requests(bodies, 2);
      assert.equal(bodies()[1].model, "llama3:8b");
    } finally {
      await app.close();
      await standin.models([{ name: MODEL, size: 18_000_000_000, details: { parameter_size: "30B" } }]);
      home.remove();
    }
  });

  it("asks for a path outside the project even in auto mode", async () => {
    await withChat(
      [{ tool_calls: [call("read_file", { path: "../outside.txt" })] }, { content: "Leído." }],
      async ({ page, bodies }) => {
        await setMode(page, "Auto");
        await send(page, "lee fuera");
        await page.getByText("Fuera de la carpeta del proyecto").waitFor({ timeout: scaled(15000) });
        assert.equal(bodies().length, 1);
        await page.locator(".perm-allow").click();
        await requests(bodies, 2);
        assert.deepEqual(toolMessages(bodies()[1]), ["     1\tfuera\n"]);
      },
    );
  });

  it("offers only the read-only tools in plan mode and refuses a write there", async () => {
    await withChat(
      [{ tool_calls: [call("write_file", { path: "p.txt", content: "x" })] }, { content: "Solo leo." }],
      async ({ page, bodies, root }) => {
        await setMode(page, "Planificar");
        await send(page, "planea");
        await requests(bodies, 2);
        const [first, second] = bodies();
        assert.deepEqual(first.tools, (await toolDefinitions()).plan);
        assert.deepEqual(toolMessages(second), ["Error: read-only mode: changing files and running commands is not allowed"]);
        assert.equal(existsSync(join(root, "p.txt")), false);
      },
    );
  });
});

describe("interrupt and resume", () => {
  it("stops a running command, ends the turn interrupted, and resumes from the stored file", async () => {
    const home = makeHome();
    seed(home);
    try {
      await standin.replies([{ tool_calls: [call("run_command", { command: "sleep 30" }), call("list_files", {})] }]);
      const count0 = standin.chats().length;
      const bodies = () => standin.chats().slice(count0);
      const app = await openApp(rig.browser, rig.server, home);
      let sessionId;
      try {
        const { page } = app;
        await page.getByRole("textbox", { name: "Mensaje" }).waitFor({ timeout: scaled(15000) });
        await setMode(page, "Auto");
        await send(page, "espera");
        await requests(bodies, 1);
        const stop = page.getByRole("button", { name: "Detener" });
        await stop.waitFor({ timeout: scaled(10000) });
        await page.waitForTimeout(scaled(300));
        await stop.click();
        await page.getByText("Interrumpido").waitFor({ timeout: scaled(10000) });
        const file = await until(() => readdirSync(home.appData).find((f) => f.startsWith("local-chat-")), 5000, "stored chat");
        sessionId = file.slice("local-chat-".length, -".json".length);
        // The turn's end is written after what was kept within it.
        const stored = await until(() => {
          const chat = JSON.parse(readFileSync(join(home.appData, file), "utf8")).chat;
          return chat.messages.some((m) => m.content === "(no output)\n[stopped]") ? chat : null;
        }, 5000, "the turn's end stored");
        assert.equal(stored.sessionId, sessionId);
        assert.equal(stored.model, MODEL);
        assert.deepEqual(
          stored.messages.filter((m) => m.role === "tool").map((m) => m.content),
          ["(no output)\n[stopped]", "interrupted"],
        );
        assert.ok(stored.items.some((i) => i.kind === "result" && i.subtype === "error_during_execution"));
        assert.equal(bodies().length, 1, "no request after the interrupt");
      } finally {
        await app.close();
      }

      // The same conversation opened again in a fresh page, with another default model.
      const raw = JSON.parse(readFileSync(home.storeFile, "utf8"));
      raw.tabs.tabs[0].resume = sessionId;
      raw.settings.ollama.model = "another-default";
      writeFileSync(home.storeFile, JSON.stringify(raw));
      await standin.replies([{ content: "Sigo aquí." }]);
      const count = standin.chats().length;
      const again = await openApp(rig.browser, rig.server, home);
      try {
        await again.page.getByText("espera").first().waitFor({ timeout: scaled(15000) });
        await send(again.page, "¿sigues?");
        await until(() => standin.chats().length > count || null, 15000, "resumed request");
        const body = standin.chats()[count];
        assert.equal(body.model, MODEL, "the stored model stays");
        assert.deepEqual(
          body.messages.slice(1).map((m) => [m.role, m.content]),
          [
            ["user", "espera"],
            ["assistant", ""],
            ["tool", "(no output)\n[stopped]"],
            ["tool", "interrupted"],
            ["user", "¿sigues?"],
          ],
        );
        await again.page.getByText("Sigo aquí.").waitFor();
        await again.screenshot("local-resumed.png");
      } finally {
        await again.close();
      }
    } finally {
      home.remove();
    }
  });

  it("keeps every stored item when the tab is closed or the window goes while a question is open", async () => {
    const ID = "5f0c9d4e-0000-4000-8000-0000000000aa";
    for (const how of ["tab", "window"]) {
      const home = makeHome();
      const root = seed(home, { resume: ID });
      const file = join(home.appData, `local-chat-${ID}.json`);
      const earlier = Array.from({ length: 30 }, (_, i) => [
        { kind: "user", id: `user-${i}`, text: `pregunta ${i}` },
        { kind: "assistant", id: `assistant-${i}`, text: `respuesta ${i}`, streaming: false },
      ]).flat();
      writeFileSync(
        file,
        JSON.stringify({
          chat: {
            sessionId: ID,
            model: MODEL,
            messages: earlier.map((i) => ({ role: i.kind, content: i.text })),
            items: earlier,
            updatedAt: 1,
          },
        }),
      );
      const stored = () => JSON.parse(readFileSync(file, "utf8")).chat;
      await standin.replies([{ tool_calls: [call("run_command", { command: "touch RAN" })] }]);
      const app = await openApp(rig.browser, rig.server, home);
      try {
        const { page } = app;
        await page.getByText("respuesta 29").waitFor({ timeout: scaled(15000) });
        await send(page, "corre");
        await page.locator(".perm-allow").waitFor({ timeout: scaled(15000) });
        if (how === "tab") {
          // Every save reads as a whole turn, the first one too (written as the turn starts):
          // wait for one written after the close.
          const closedAt = Date.now();
          await page.getByRole("button", { name: "Cerrar chat" }).click();
          await until(() => stored().updatedAt > closedAt || null, 10000, "the closed chat saved");
        } else {
          await until(() => stored().items.some((i) => i.kind === "tools") || null, 10000, "the turn kept up to the question");
        }
      } finally {
        await app.close();
      }
      const chat = stored();
      assert.deepEqual(chat.items.slice(0, earlier.length), earlier, how);
      assert.deepEqual(
        chat.items.slice(earlier.length).map((i) => i.kind),
        ["user", "tools", "notice", "result"],
        how,
      );
      assert.deepEqual(chat.messages.slice(earlier.length).map((m) => [m.role, m.content]), [
        ["user", "corre"],
        ["assistant", ""],
        ["tool", "interrupted"],
      ]);
      assert.equal(existsSync(join(root, "RAN")), false);
      home.remove();
    }
  });

  it("removing its project while a question is open asks first, then leaves none of its conversations' files", async () => {
    const ID = "5f0c9d4e-0000-4000-8000-0000000000bb";
    const OTHER = "5f0c9d4e-0000-4000-8000-0000000000cc";
    const home = makeHome();
    seed(home, { resume: ID });
    const store = JSON.parse(home.readStore());
    store.chats = [ID, OTHER].map((sessionId, i) => ({ sessionId, projectId: PROJECT, title: "antes " + i, updatedAt: 1, agent: "local" }));
    home.writeStore(store);
    const chatFile = (id) => join(home.appData, `local-chat-${id}.json`);
    const earlier = [{ kind: "user", id: "user-0", text: "hola" }, { kind: "assistant", id: "assistant-0", text: "dime", streaming: false }];
    for (const id of [ID, OTHER])
      writeFileSync(chatFile(id), JSON.stringify({ chat: { sessionId: id, model: MODEL, messages: [], items: earlier, updatedAt: 1 } }));
    const chatFiles = () => readdirSync(home.appData).filter((f) => f.startsWith("local-chat-"));
    await standin.replies([{ tool_calls: [call("run_command", { command: "touch RAN" })] }]);
    await rig.withApp({ home }, async ({ page }) => {
      await page.getByText("dime").waitFor({ timeout: scaled(15000) });
      await send(page, "corre");
      await page.locator(".perm-allow").waitFor({ timeout: scaled(15000) });
      await answerDialogs(page, [false, true]);
      const row = page.locator(`.project-row[data-project-id="${PROJECT}"]`);
      await row.hover();
      await row.getByLabel("Quitar proyecto").click();
      await until(async () => (await page.evaluate(() => window.__dialogs.length)) === 1, 3000, "asked");
      const [question] = await page.evaluate(() => window.__dialogs);
      assert.equal(
        question.message,
        "¿Quitar «proj» de los proyectos? Se borran también sus 2 conversaciones guardadas, y no se puede deshacer. Se cierra su pestaña abierta. La carpeta no se toca.",
      );
      // Cancelled: the question card and every file stay.
      await quietFor(300);
      assert.equal(await page.locator(".perm-allow").count(), 1);
      assert.deepEqual(chatFiles().sort(), [`local-chat-${ID}.json`, `local-chat-${OTHER}.json`]);

      await row.hover();
      await row.getByLabel("Quitar proyecto").click();
      await row.waitFor({ state: "detached" });
      await until(() => chatFiles().length === 0 || null, 10000, "the conversations' files removed");
      await until(() => JSON.parse(home.readStore()).chats?.length === 0 || null, 5000, "the records removed");
      // The chat's last save after its tab closed does not bring its file back.
      await quietFor(2500);
      assert.deepEqual(chatFiles(), []);
    });
    home.remove();
  });
});
