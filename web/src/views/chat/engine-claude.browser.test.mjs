// The chat engine with a scripted claude stand-in behind the real harness:
// the lines written to claude byte for byte, and the chat state they make.
import { test } from "node:test";
import assert from "node:assert/strict";
import { until } from "../../../tests/browser/rig.mjs";
import { agentHome, engineRig, standinsDir } from "./testing/rig.mjs";

const script = [
  { wait: { type: "control_request", request: { subtype: "set_permission_mode" } } },
  { send: { type: "control_response", response: { subtype: "success", request_id: "$last.request_id", response: {} } } },
  { send: { type: "system", subtype: "init", session_id: "ses-1", cwd: "/p", model: "claude-test", permissionMode: "plan", slash_commands: ["compact"] } },
  { wait: { type: "user" } },
  { send: { type: "stream_event", event: { type: "content_block_delta", index: 0, delta: { type: "text_delta", text: "Miro " } } } },
  { send: { type: "stream_event", event: { type: "content_block_delta", index: 0, delta: { type: "text_delta", text: "los archivos." } } } },
  { send: { type: "assistant", message: { content: [{ type: "text", text: "Miro los archivos." }], usage: { input_tokens: 100, cache_read_input_tokens: 20, output_tokens: 5 } } } },
  { send: { type: "stream_event", event: { type: "content_block_start", index: 1, content_block: { type: "tool_use", id: "toolu_1", name: "Bash" } } } },
  { send: { type: "assistant", message: { content: [{ type: "tool_use", id: "toolu_1", name: "Bash", input: { command: "ls" } }] } } },
  {
    send: {
      type: "control_request",
      request_id: "req-1",
      request: { subtype: "can_use_tool", tool_name: "Bash", input: { command: "ls" }, tool_use_id: "toolu_1", permission_suggestions: [{ type: "addRules" }] },
    },
  },
  { wait: { type: "control_response", response: { request_id: "req-1" } } },
  { send: { type: "user", message: { content: [{ type: "tool_result", tool_use_id: "toolu_1", content: "a.txt\nb.txt" }] } } },
  { raw: "esto no es JSON" },
  { send: { type: "telemetry", data: 1 } },
  { send: { type: "stream_event", parent_tool_use_id: "toolu_9", event: { type: "content_block_delta", delta: { type: "text_delta", text: "de un sub-agente" } } } },
  { send: { type: "rate_limit_event", rate_limit_info: { status: "allowed", unifiedWindows: { five_hour: { utilization: 0.25, resetsAt: 1800000000 } } } } },
  { send: { type: "result", subtype: "success", total_cost_usd: 0.0123, duration_ms: 1500, ttft_ms: 200, is_error: false, modelUsage: { "claude-test": { contextWindow: 200000 } } } },
  { wait: { type: "user" } },
  { stderr: "se cayó la conexión" },
  { exit: 2 },
];

const rig = engineRig();

test("a scripted claude conversation: the written lines, the cards, the result, the exit and the restart", async () => {
  const home = agentHome([standinsDir], script);
  await rig.withEngine(home, async (app) => {
    await app.page.evaluate((cwd) => {
      const c = window.veltoChat;
      c.ensureChat("k", { agent: "claude", cwd, permissionMode: "manual" });
      c.setChatMode("k", "plan");
      c.sendMessage("k", "Lista los archivos");
    }, home.project);
    // Shown at once, before the agent has said anything.
    const first = await app.state("k");
    assert.deepEqual(first.items.map((i) => i.kind), ["user"]);

    const awaiting = await app.waitState("k", (s) => s.status === "awaiting", 15000, "the permission card");
    assert.equal(awaiting.sessionId, "ses-1");
    assert.equal(awaiting.permissionMode, "plan");
    const card = awaiting.items.find((i) => i.kind === "permission");
    assert.deepEqual(card, {
      kind: "permission",
      id: "req-1",
      toolUseId: "toolu_1",
      toolName: "Bash",
      input: { command: "ls" },
      suggestions: [{ type: "addRules" }],
    });
    await app.page.evaluate((item) => window.veltoChat.answerPermission("k", item, "allow"), card);

    const idle = await app.waitState("k", (s) => s.status === "idle", 10000, "the turn's result");
    assert.deepEqual(
      idle.items.map((i) => i.kind),
      ["user", "assistant", "tools", "permission", "result"],
    );
    assert.equal(idle.items[1].text, "Miro los archivos.");
    assert.equal(idle.items[1].streaming, false);
    assert.deepEqual(idle.items[2].calls, [{ id: "toolu_1", name: "Bash", input: { command: "ls" }, status: "ok", result: "a.txt\nb.txt" }]);
    assert.equal(idle.items[3].decision, "allow");
    assert.deepEqual({ ...idle.items[4], id: "" }, { kind: "result", id: "", costUsd: 0.0123, durationMs: 1500, isError: false, subtype: "success" });
    assert.deepEqual(idle.context, { used: 125, window: 200000 });
    assert.deepEqual(idle.timing.lastTtftMs, 200);
    const limits = await app.page.evaluate(() => window.veltoChat.planLimits.getState().claude);
    assert.deepEqual(limits.windows, [{ label: "Sesión (5 horas)", utilization: 0.25, resetsAt: 1800000000000 }]);

    // The next message makes the stand-in fail: its error output is the error item.
    await app.page.evaluate(() => window.veltoChat.sendMessage("k", "¿Y ahora?"));
    const exited = await app.waitState("k", (s) => s.status === "exited", 10000, "the exit");
    assert.equal(exited.items[exited.items.length - 1].kind, "error");
    assert.equal(exited.items[exited.items.length - 1].text, "se cayó la conexión");

    assert.equal(
      home.input(),
      [
        '{"type":"control_request","request_id":"velto-1","request":{"subtype":"set_permission_mode","mode":"plan"}}',
        '{"type":"user","message":{"role":"user","content":"Lista los archivos"}}',
        '{"type":"control_response","response":{"subtype":"success","request_id":"req-1","response":{"behavior":"allow","updatedInput":{"command":"ls"}}}}',
        '{"type":"user","message":{"role":"user","content":"¿Y ahora?"}}',
        "",
      ].join("\n"),
    );
    const firstArgs = home.args();
    assert.ok(firstArgs.join(" ").includes("--permission-mode manual"), firstArgs.join(" "));
    assert.ok(!firstArgs.includes("--resume"));

    // Sending again restarts claude on the same conversation; the transcript stays as it was.
    await app.page.evaluate(() => window.veltoChat.sendMessage("k", "otra vez"));
    await app.waitState("k", (s) => s.status === "working", 5000, "the restart");
    await until(() => home.args().includes("--resume"), 10000, "the restarted claude");
    const args = home.args();
    assert.equal(args[args.indexOf("--resume") + 1], "ses-1");
    assert.equal(args[args.indexOf("--permission-mode") + 1], "plan");
    const restarted = await app.state("k");
    assert.deepEqual(restarted.items.slice(0, exited.items.length), exited.items);
    assert.equal(restarted.items[restarted.items.length - 1].text, "otra vez");
  });
});
