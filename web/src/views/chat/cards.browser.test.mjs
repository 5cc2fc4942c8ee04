// Cards that arrive after a long reply, in the real page against the real
// core: scripted claude and codex stand-ins and the Ollama stand-in. Every
// card comes into sight with its buttons above the composer, also the
// question card that grows after its first frame; codex's reason is the
// command card's description.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { ollamaStandin, quietFor, scaled, suiteRig, until } from "../../../tests/browser/rig.mjs";
import { agentHome, codexTurnStarted, standinsDir } from "./testing/rig.mjs";

const PROJECT = "22222222-2222-4222-8222-222222222222";
const LONG = Array.from({ length: 90 }, (_, i) => `Párrafo ${i + 1}: ` + "una respuesta larga que llena la vista ".repeat(6)).join("\n\n");
/** The long reply in streamed pieces. */
const pieces = (n) => Array.from({ length: n }, (_, i) => LONG.slice((i * LONG.length) / n, ((i + 1) * LONG.length) / n));

const questions = [
  { header: "Alcance", question: "¿Qué parte reviso?", options: [{ label: "La interfaz" }, { label: "El núcleo" }], multiSelect: false },
  { header: "Formato", question: "¿Cómo quieres el informe?", options: [{ label: "Lista" }, { label: "Tabla" }], multiSelect: true },
];

const claude = (request) => [
  { send: { type: "system", subtype: "init", session_id: "ses-cards", cwd: "/p", model: "claude-sonnet-4-5", permissionMode: "default" } },
  { wait: { type: "user" } },
  ...pieces(60).map((text) => ({ send: { type: "stream_event", event: { type: "content_block_delta", delta: { type: "text_delta", text } } } })),
  { send: { type: "assistant", message: { content: [{ type: "text", text: LONG }] } } },
  { send: { type: "assistant", message: { content: [{ type: "tool_use", id: "toolu_1", name: request.tool_name, input: request.input }] } } },
  { send: { type: "control_request", request_id: "req-1", request: { subtype: "can_use_tool", tool_use_id: "toolu_1", ...request } } },
  { wait: { type: "control_response" } },
];

const codex = [
  ...codexTurnStarted("th-cards"),
  ...pieces(60).map((delta) => ({ send: { method: "item/agentMessage/delta", params: { itemId: "msg-1", delta } } })),
  { send: { method: "item/completed", params: { item: { type: "agentMessage", id: "msg-1", text: LONG } } } },
  { send: { method: "item/started", params: { item: { type: "commandExecution", id: "cmd-1", command: "curl https://example.com", status: "inProgress" } } } },
  { send: { id: 0, method: "item/commandExecution/requestApproval", params: { itemId: "cmd-1", command: "curl https://example.com", reason: "Necesita red" } } },
  { wait: { id: 0 } },
];

let ollama;
const rig = suiteRig({
  async start() {
    ollama = await ollamaStandin({
      models: [{ name: "qwen3-coder", size: 18e9, details: {} }],
      show: { "qwen3-coder": { capabilities: ["completion", "tools"] } },
      replies: [{ content: LONG, split: 60, tool_calls: [{ function: { name: "write_file", arguments: { path: "nuevo.txt", content: "hola\n" } } }] }, { content: "Hecho." }],
    });
  },
  stop: () => ollama?.stop(),
});

/** One chat tab of `agent` on a project whose stand-in plays `script`. */
async function withChat(agent, script, theme, fn) {
  const home = agentHome([standinsDir], script);
  const store = {
    projects: [{ id: PROJECT, name: "demo", path: home.project, machineId: "local", color: "#5c7cfa" }],
    settings: { theme, ollama: { url: ollama.url, model: "qwen3-coder" }, brain: { enabled: false } },
    chats: [],
    tabs: { tabs: [{ key: "c1", kind: "chat", projectId: PROJECT, agent }], layout: { type: "group", id: "g", keys: ["c1"], active: "c1" }, activeGroupId: "g" },
  };
  await rig.withApp({ home, store, open: { colorScheme: theme, viewport: { width: 1100, height: 700 } } }, async ({ app, page }) => {
    const box = page.getByRole("textbox", { name: "Mensaje" });
    await box.waitFor({ timeout: scaled(15000) });
    await box.fill("revisa el proyecto");
    await box.press("Enter");
    await fn({ app, page });
  });
}

/** How far the element's bottom lies below the transcript's visible end (≤ 0: in sight). */
const below = (locator) =>
  locator.evaluate((el) => el.getBoundingClientRect().bottom - el.closest(".transcript").getBoundingClientRect().bottom);

/** Two command cards, the second asked only once the project holds a file "go". */
const twoCards = [
  { send: { type: "system", subtype: "init", session_id: "ses-focus", cwd: "/p", model: "claude-sonnet-4-5", permissionMode: "default" } },
  ...[1, 2].flatMap((n) => [
    { wait: { type: "user" } },
    ...(n === 2 ? [{ run: "while [ ! -f go ]; do sleep 0.05; done" }] : []),
    { send: { type: "assistant", message: { content: [{ type: "tool_use", id: `toolu_${n}`, name: "Bash", input: { command: `echo ${n}` } }] } } },
    { send: { type: "control_request", request_id: `req-${n}`, request: { subtype: "can_use_tool", tool_name: "Bash", input: { command: `echo ${n}` }, tool_use_id: `toolu_${n}` } } },
    { wait: { type: "control_response" } },
    { send: { type: "result", subtype: "success", is_error: false, duration_ms: 5, total_cost_usd: 0 } },
  ]),
];

describe("the keyboard and a permission card", () => {
  it("the card takes it from the composer a message was just sent from, so Enter allows; text being typed keeps it", async () => {
    const home = agentHome([standinsDir], twoCards);
    const store = {
      projects: [{ id: PROJECT, name: "demo", path: home.project, machineId: "local", color: "#5c7cfa" }],
      settings: { theme: "dark", brain: { enabled: false } },
      chats: [],
      tabs: { tabs: [{ key: "c1", kind: "chat", projectId: PROJECT, agent: "claude" }], layout: { type: "group", id: "g", keys: ["c1"], active: "c1" }, activeGroupId: "g" },
    };
    await rig.withApp({ home, store, open: { viewport: { width: 900, height: 600 } } }, async ({ app, page }) => {
      const box = page.getByRole("textbox", { name: "Mensaje" });
      await box.waitFor({ timeout: scaled(15000) });
      const focused = () => page.evaluate(() => document.activeElement?.className ?? "");
      const answers = () => home.input().split("\n").filter((l) => l.includes('"control_response"'));
      await box.fill("revisa el proyecto");
      await box.press("Enter");
      await page.locator(".item-permission.card").waitFor({ timeout: scaled(20000) });
      await until(async () => /perm-allow/.test(await focused()), 3000, "Permitir has the keyboard").catch(async (e) => {
        throw new Error(`${e.message}: the focus is on "${await focused()}"`);
      });
      await app.screenshot("card-takes-the-keyboard-dark.png");
      await page.keyboard.press("Enter");
      await until(() => answers().length === 1 || null, 5000, "Enter allowed");
      assert.match(answers()[0], /"request_id":"req-1".*"behavior":"allow"/);
      // The answered card gives the keyboard back to the composer.
      await until(async () => /composer-text/.test(await focused()), 3000, "the composer has the keyboard again");
      await until(() => page.locator('.chat-view[data-status="idle"]').count(), 8000, "the turn's end");

      await page.keyboard.type("otra");
      await page.keyboard.press("Enter");
      await page.keyboard.type("a medio escribir");
      writeFileSync(join(home.project, "go"), "");
      await page.locator(".item-permission.card").waitFor({ timeout: scaled(20000) });
      await quietFor(300); // a look that the card leaves the keyboard with the text being typed
      assert.match(await focused(), /composer-text/);
      assert.equal(answers().length, 1, "no Enter reached the second card");
      assert.equal(await box.inputValue(), "a medio escribir");
    });
  });
});

describe("a card after a long reply", () => {
  const cases = [
    ["claude's permission", "claude", claude({ tool_name: "Bash", input: { command: "npm test" } }), ".item-permission.card", ".perm-allow", null],
    ["claude's question", "claude", claude({ tool_name: "AskUserQuestion", input: { questions } }), ".item-question.card", ".question-footer .btn-accent", null],
    ["codex's approval", "codex", codex, ".item-permission.card", ".perm-allow", "Necesita red"],
    ["codex's approval in the light theme", "codex", codex, ".item-permission.card", ".perm-allow", "Necesita red", "light"],
    ["the local model's question", "local", null, ".item-permission.card", ".perm-allow", null],
  ];
  for (const [name, agent, script, selector, button, description, theme = "dark"] of cases) {
    it(`${name} comes into sight with its buttons`, async () => {
      await withChat(agent, script, theme, async ({ app, page }) => {
        const card = page.locator(selector);
        await card.waitFor({ timeout: scaled(20000) });
        const target = card.locator(button);
        // The card's last frame counts: it may grow after its first one.
        await until(async () => (await below(target)) <= 0 && (await below(card)) <= 0, 3000, `${button} in sight`).catch(async (e) => {
          throw new Error(`${e.message}: ${await below(target)} px below`);
        });
        await quietFor(400); // a look that it stays in sight while the card settles
        assert.ok((await below(target)) <= 0, "still in sight once the card settled");
        if (description !== null) assert.equal(await card.locator(".perm-description").innerText(), description);
        await app.screenshot(`card-after-long-reply-${agent}-${theme}.png`);
      });
    });
  }

  it("a question card's next step comes into sight, with the keyboard on it, also when the view was scrolled up", async () => {
    const steps = [questions[0], { ...questions[1], options: ["Lista", "Tabla", "Texto", "Diagrama"].map((label) => ({ label, description: "Un informe" })) }];
    await withChat("claude", claude({ tool_name: "AskUserQuestion", input: { questions: steps } }), "light", async ({ page }) => {
      const transcript = page.locator(".transcript");
      const card = page.locator(".item-question.card");
      await card.waitFor({ timeout: scaled(20000) });
      await until(async () => (await below(card)) <= 0, 3000, "the card in sight");
      // The person scrolls up a little with the wheel: the card's foot goes under the composer.
      const box = await transcript.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + 40);
      await page.mouse.wheel(0, -120);
      await until(async () => (await below(card)) > 60, 3000, "the card's foot out of sight");
      await card.getByRole("radio", { name: /La interfaz/ }).click();
      await until(async () => /2\s*\/\s*2/.test(await card.locator(".question-counter").innerText()), 3000, "the second step");
      await until(async () => (await below(card)) <= 0, 3000, "the second step in sight").catch(async (e) => {
        throw new Error(`${e.message}: ${await below(card)} px below`);
      });
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), "ListaUn informe", "the keyboard on the step's first option");
    });
  });

  it("a click or Enter on a card is no scroll: a scroll the layout makes right after it still follows", async () => {
    await withChat("claude", claude({ tool_name: "AskUserQuestion", input: { questions } }), "dark", async ({ page }) => {
      const transcript = page.locator(".transcript");
      const card = page.locator(".item-question.card");
      await card.waitFor({ timeout: scaled(20000) });
      await until(async () => (await below(card)) <= 0, 3000, "the card in sight");
      // What the engine does as a step's focused option goes: a scroll of its own, away from the end.
      const jump = () =>
        transcript.evaluate((el) => {
          el.scrollTop = 0;
          el.dispatchEvent(new Event("scroll"));
        });
      await card.getByRole("radio", { name: /La interfaz/ }).click();
      await jump();
      await until(async () => (await below(card)) <= 0, 3000, "back at the end after a click").catch(async (e) => {
        throw new Error(`${e.message}: ${await below(card)} px below`);
      });
      await until(async () => /2\s*\/\s*2/.test(await card.locator(".question-counter").innerText()), 3000, "the second step");
      await card.locator(".question-free").press("Enter");
      await jump();
      await until(async () => (await below(card)) <= 0, 3000, "back at the end after a key").catch(async (e) => {
        throw new Error(`${e.message}: ${await below(card)} px below`);
      });
    });
  });

  it("does not pull back a person who scrolled up", async () => {
    await withChat("claude", claude({ tool_name: "Bash", input: { command: "npm test" } }), "light", async ({ page }) => {
      const transcript = page.locator(".transcript");
      await until(() => page.locator(".item-assistant").count(), 15000, "the reply");
      // The reply streams in; a wheel while it still fits the view would scroll nothing, and the
      // view rightly goes on following. The person scrolls up once there is something above.
      await until(() => transcript.evaluate((el) => el.scrollHeight > el.clientHeight + 200), 15000, "a reply taller than the view");
      // The person scrolls up with the wheel.
      const box = await transcript.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.wheel(0, -1_000_000);
      await until(() => transcript.evaluate((el) => el.scrollTop === 0), 5000, "scrolled to the top");
      await page.locator(".item-permission.card").waitFor({ timeout: scaled(20000) });
      await quietFor(300); // a look that the card does not scroll the transcript back
      assert.equal(await transcript.evaluate((el) => el.scrollTop), 0);
    });
  });
});
