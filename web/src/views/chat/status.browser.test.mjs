// What the chat tab says while a turn does not go on, in the real page against
// the real core with scripted claude and codex stand-ins: codex retrying an
// error (offline, not logged in) shows that error as the status line, and an
// agent that never answers "Detener" is said to, with the way to end it.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { scaled, suiteRig, until } from "../../../tests/browser/rig.mjs";
import { agentHome, codexTurnStarted, standinsDir } from "./testing/rig.mjs";

const PROJECT = "33333333-3333-4333-8333-333333333333";
const rig = suiteRig();

/** One chat tab of `agent` whose stand-in plays `script`; the first message is sent. */
async function withChat(agent, script, theme, viewport, fn) {
  const home = agentHome([standinsDir], script);
  const store = {
    projects: [{ id: PROJECT, name: "demo", path: home.project, machineId: "local", color: "#5c7cfa" }],
    settings: { theme, brain: { enabled: false } },
    chats: [],
    tabs: { tabs: [{ key: "c1", kind: "chat", projectId: PROJECT, agent }], layout: { type: "group", id: "g", keys: ["c1"], active: "c1" }, activeGroupId: "g" },
  };
  await rig.withApp({ home, store, open: { colorScheme: theme, viewport } }, async ({ app, page }) => {
    const box = page.getByRole("textbox", { name: "Mensaje" });
    await box.waitFor({ timeout: scaled(15000) });
    await box.fill("hola");
    await box.press("Enter");
    await fn({ app, page, home });
  });
}

const retry = (message, additionalDetails) => ({ send: { method: "error", params: { error: { message, additionalDetails }, willRetry: true, threadId: "th-1", turnId: "turn-1" } } });

/** codex offline: the turn starts, then every error it sends is one it tries again. */
const offlineCodex = [
  ...codexTurnStarted("th-1"),
  retry("Reconnecting... 2/5", "stream disconnected before completion: failed to lookup address information: Name does not resolve"),
  { wait: { method: "turn/interrupt" } },
  retry("Reconnecting... waiting for network", "Connection failed: error sending request"),
  { wait: { method: "turn/interrupt" } },
  { send: { method: "turn/completed", params: { turn: { id: "turn-1", status: "interrupted", durationMs: 900 } } } },
];

/** claude that starts a reply, then reads its input and answers nothing, an interrupt neither. */
const deafClaude = [
  { send: { type: "system", subtype: "init", session_id: "ses-deaf", cwd: "/p", model: "claude-sonnet-4-5", permissionMode: "default" } },
  { wait: { type: "user" } },
  { send: { type: "stream_event", event: { type: "content_block_delta", delta: { type: "text_delta", text: "Empiezo a mirarlo…" } } } },
  { wait: { type: "nothing-ever-sends-this" } },
];

/** claude that starts a reply, tells its pid, then closes its output and lives on reading its input. */
const silentClaude = [
  { send: { type: "system", subtype: "init", session_id: "ses-silent", cwd: "/p", model: "claude-sonnet-4-5", permissionMode: "default" } },
  { wait: { type: "user" } },
  { send: { type: "stream_event", event: { type: "content_block_delta", delta: { type: "text_delta", text: "Lo miro ahora…" } } } },
  { run: 'echo $PPID >"$HOME/standin/pid"' },
  { closeOutput: true },
  { wait: { type: "nothing-ever-sends-this" } },
];

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

describe("a turn that does not go on", () => {
  it("codex retrying an error shows the latest one as the chat's status line", async () => {
    await withChat("codex", offlineCodex, "dark", { width: 900, height: 600 }, async ({ app, page }) => {
      const line = page.locator(".working-line");
      await until(async () => /Reconnecting\.\.\. 2\/5/.test(await line.innerText().catch(() => "")), scaled(15000), "the first retry shown");
      assert.match(await line.innerText(), /^Codex vuelve a intentarlo tras un error:/);
      assert.match(await line.innerText(), /failed to lookup address information: Name does not resolve/);
      // The first "Detener" reaches codex; the stand-in then reports its next retry.
      await page.getByRole("button", { name: "Detener" }).click();
      await until(async () => /waiting for network \(Connection failed: error sending request\)/.test(await line.innerText()), scaled(10000), "the latest retry shown");
      assert.doesNotMatch(await line.innerText(), /2\/5/);
      await app.screenshot("codex-retrying-dark-900.png");
      await page.getByRole("button", { name: "Detener" }).click();
      await until(() => page.locator('.chat-view[data-status="idle"]').count(), scaled(10000), "the turn's end");
      assert.equal(await line.count(), 0, "the status line goes with the turn");
      assert.equal(await page.locator(".item-error").count(), 0, "a retried error is no error item");
    });
  });

  it("an agent that never answers Detener is said to, and the session can be ended; the next message resumes it", async () => {
    await withChat("claude", deafClaude, "light", { width: 1920, height: 1050 }, async ({ app, page, home }) => {
      await page.getByText("Empiezo a mirarlo…").waitFor({ timeout: scaled(15000) });
      const stop = page.getByRole("button", { name: "Detener" });
      const stopped = Date.now();
      await stop.click();
      const stuck = page.locator(".stop-unanswered");
      await stuck.waitFor({ timeout: scaled(15000) });
      // A few seconds are given to the answer first.
      assert.ok(Date.now() - stopped >= 4500, `told ${Date.now() - stopped} ms after Detener`);
      assert.match(await stuck.innerText(), /Claude no responde a «Detener»\./);
      assert.ok(home.input().includes('"subtype":"interrupt"'), "the interrupt was sent");
      await app.screenshot("stop-unanswered-light-1920.png");
      await stuck.getByRole("button", { name: "Terminar la sesión" }).click();
      await until(() => page.locator('.chat-view[data-status="exited"]').count(), scaled(10000), "the session ended");
      await page.getByText("La sesión terminó. Escribe para continuar la conversación.").waitFor({ timeout: scaled(5000) });
      assert.equal(await stuck.count(), 0);
      assert.equal(await stop.count(), 0, "nothing left to stop");
      // The next message starts claude again on the same conversation.
      const box = page.getByRole("textbox", { name: "Mensaje" });
      await box.fill("¿sigues?");
      await box.press("Enter");
      await until(() => home.args().includes("ses-deaf") || null, scaled(10000), "claude started again with the conversation");
      assert.equal(home.args()[home.args().indexOf("ses-deaf") - 1], "--resume");
    });
  });

  it("an agent that closes its output but lives is ended, and the chat says it stopped answering", async () => {
    await withChat("claude", silentClaude, "dark", { width: 900, height: 600 }, async ({ app, page, home }) => {
      await page.getByText("Lo miro ahora…").waitFor({ timeout: scaled(15000) });
      const pid = Number(await until(() => { try { return readFileSync(join(home.standin, "pid"), "utf8").trim() || null; } catch { return null; } }, scaled(10000), "the stand-in's pid"));
      assert.ok(pid > 1);
      await until(() => page.locator('.chat-view[data-status="exited"]').count(), scaled(10000), "the session ended");
      await page.getByText("Claude dejó de responder: cerró su salida sin terminar, y Velto cerró su proceso.").waitFor({ timeout: scaled(5000) });
      await page.getByText("La sesión terminó. Escribe para continuar la conversación.").waitFor({ timeout: scaled(5000) });
      assert.equal(await page.getByRole("button", { name: "Detener" }).count(), 0, "nothing left to stop");
      await until(() => !alive(pid) || null, scaled(5000), "the stand-in ended");
      await app.screenshot("output-closed-dark-900.png");
    });
  });
});
