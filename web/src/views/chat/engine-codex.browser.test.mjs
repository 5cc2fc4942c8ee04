// The chat engine with a scripted codex app-server stand-in behind the real
// harness: the start-up requests, a turn with items and an approval, and a
// server request the page does not know, compared byte for byte.
import { test } from "node:test";
import assert from "node:assert/strict";
import { agentHome, engineRig, standinsDir } from "./testing/rig.mjs";

const change = (status) => ({
  type: "fileChange",
  id: "fc-1",
  status,
  changes: [{ path: "/p/nuevo.txt", kind: { type: "add" }, diff: "hola\nmundo\n" }],
});

const script = [
  { wait: { method: "initialize" } },
  { send: { id: "$last.id", result: { userAgent: "standin" } } },
  { wait: { method: "initialized" } },
  { wait: { method: "model/list" } },
  { send: { id: "$last.id", result: { data: [{ model: "gpt-test", displayName: "GPT Test", description: "de prueba", hidden: false }, { model: "oculto", hidden: true }] } } },
  { wait: { method: "account/rateLimits/read" } },
  { send: { id: "$last.id", error: { code: -32600, message: "codex account authentication required to read rate limits" } } },
  { wait: { method: "thread/start" } },
  { send: { id: "$last.id", result: { thread: { id: "th-1" }, model: "gpt-test", cwd: "/p" } } },
  { send: { method: "thread/started", params: { thread: { id: "th-1" } } } },
  { wait: { method: "turn/start" } },
  { send: { id: "$last.id", result: { turn: { id: "turn-1" } } } },
  { send: { method: "turn/started", params: { turn: { id: "turn-1" } } } },
  { send: { method: "item/started", params: { item: { type: "agentMessage", id: "msg-1", text: "" } } } },
  { send: { method: "item/agentMessage/delta", params: { itemId: "msg-1", delta: "Creo " } } },
  { send: { method: "item/agentMessage/delta", params: { itemId: "msg-1", delta: "el archivo." } } },
  { send: { method: "item/completed", params: { item: { type: "agentMessage", id: "msg-1", text: "Creo el archivo." } } } },
  { send: { method: "item/started", params: { item: change("inProgress") } } },
  { send: { id: 0, method: "item/fileChange/requestApproval", params: { itemId: "fc-1", reason: "Crear nuevo.txt" } } },
  { wait: { id: 0, result: {} } },
  { send: { id: "srv-2", method: "item/tool/requestUserInput", params: {} } },
  { wait: { id: "srv-2", error: {} } },
  { send: { id: 77, result: {} } },
  { raw: "{roto" },
  { send: { method: "account/rateLimits/updated", params: { rateLimits: { primary: { windowDurationMins: 300, usedPercent: 40, resetsAt: 1800000000 }, planType: "plus" } } } },
  { send: { method: "item/completed", params: { item: change("completed") } } },
  { send: { method: "thread/tokenUsage/updated", params: { tokenUsage: { last: { totalTokens: 1234 }, modelContextWindow: 272000 } } } },
  { send: { method: "turn/completed", params: { turn: { id: "turn-1", status: "completed", durationMs: 800 } } } },
];

const rig = engineRig();

test("a scripted codex chat: start-up, a waiting text turned into a turn, an approval and a refused request", async () => {
  const home = agentHome([standinsDir], script);
  await rig.withEngine(home, async (app) => {
    await app.page.evaluate((cwd) => {
      const c = window.veltoChat;
      c.ensureChat("k", { agent: "codex", cwd });
      c.sendMessage("k", "Crea nuevo.txt");
    }, home.project);
    const awaiting = await app.waitState("k", (s) => s.status === "awaiting", 15000, "the approval card");
    assert.equal(awaiting.sessionId, "th-1");
    assert.deepEqual(awaiting.models, [{ key: "gpt-test", name: "GPT Test", tag: "de prueba" }]);
    const card = awaiting.items.find((i) => i.kind === "permission");
    assert.deepEqual(card, {
      kind: "permission",
      id: "0",
      toolUseId: "fc-1",
      toolName: "Write",
      input: { file_path: "/p/nuevo.txt" },
      patch: [{ oldStart: 0, oldLines: 0, newStart: 1, newLines: 2, lines: ["+hola", "+mundo"] }],
      description: "Crear nuevo.txt",
      suggestions: [{ type: "session" }],
    });
    await app.page.evaluate((item) => window.veltoChat.answerPermission("k", item, "allow"), card);

    const idle = await app.waitState("k", (s) => s.status === "idle", 10000, "the turn's end");
    assert.deepEqual(idle.items.map((i) => i.kind), ["user", "assistant", "tools", "permission", "result"]);
    assert.deepEqual(idle.items[1], { kind: "assistant", id: "msg-1", text: "Creo el archivo.", streaming: false });
    assert.equal(idle.items[2].calls[0].status, "ok");
    assert.equal(idle.items[3].decision, "allow");
    assert.deepEqual({ ...idle.items[4], id: "" }, { kind: "result", id: "", costUsd: 0, durationMs: 800, isError: false, subtype: "completed" });
    assert.deepEqual(idle.context, { used: 1234, window: 272000 });
    const limits = await app.page.evaluate(() => window.veltoChat.planLimits.getState().codex);
    assert.deepEqual({ ...limits, receivedAt: 0 }, {
      windows: [{ label: "Sesión (5 horas)", utilization: 0.4, resetsAt: 1800000000000 }],
      reached: false,
      plan: "plus",
      receivedAt: 0,
    });

    const policy = '"sandboxPolicy":{"type":"workspaceWrite","writableRoots":[],"networkAccess":false,"excludeTmpdirEnvVar":false,"excludeSlashTmp":false}';
    assert.equal(
      home.input(),
      [
        '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"velto","title":"Velto","version":"0.1.0"},"capabilities":null}}',
        '{"jsonrpc":"2.0","method":"initialized"}',
        '{"jsonrpc":"2.0","id":2,"method":"model/list","params":{}}',
        '{"jsonrpc":"2.0","id":3,"method":"account/rateLimits/read","params":null}',
        `{"jsonrpc":"2.0","id":4,"method":"thread/start","params":{"cwd":${JSON.stringify(home.project)},"approvalPolicy":"on-request","sandbox":"workspace-write"}}`,
        `{"jsonrpc":"2.0","id":5,"method":"turn/start","params":{"threadId":"th-1","input":[{"type":"text","text":"Crea nuevo.txt","text_elements":[]}],"approvalPolicy":"on-request",${policy}}}`,
        '{"jsonrpc":"2.0","id":0,"result":{"decision":"accept"}}',
        '{"jsonrpc":"2.0","id":"srv-2","error":{"code":-32601,"message":"Velto no admite esta petición todavía"}}',
        "",
      ].join("\n"),
    );
    assert.deepEqual(home.args(), ["app-server"]);

    // Closing the tab stops codex: its end reaches no chat state.
    await app.page.evaluate(() => window.veltoChat.disposeClosedChats(new Set()));
    assert.ok(app.calls.some((c) => c.cmd === "chat_stop"));
    assert.equal(await app.state("k"), undefined);
  });
});
