import { describe, expect, it } from "vitest";
import {
  controlRequest,
  controlResponse,
  itemsFromTranscript,
  permissionAnswer,
  questionAnswer,
  reduceClaude,
  stripHerePrefix,
  userTurn,
} from "./protocol";
import { initialChatState } from "../../engine/store";
import type { ChatItem, ChatState, PermissionItem } from "../../engine/types";

const base = (fields: Partial<ChatState> = {}): ChatState => ({ ...initialChatState(), ...fields });
const run = (state: ChatState, ...lines: Record<string, unknown>[]) => lines.reduce(reduceClaude, state);
const noIds = (items: ChatItem[]) => items.map(({ id: _id, ...rest }) => rest);
const delta = (d: Record<string, unknown>) => ({ type: "stream_event", event: { type: "content_block_delta", delta: d } });
const toolStart = (id: string, name: string) => ({
  type: "stream_event",
  event: { type: "content_block_start", content_block: { type: "tool_use", id, name } },
});
const canUse = (requestId: string, tool: string, toolUseId: string, extra: Record<string, unknown> = {}) => ({
  type: "control_request",
  request_id: requestId,
  request: { subtype: "can_use_tool", tool_name: tool, input: { command: "ls" }, tool_use_id: toolUseId, ...extra },
});

describe("claude lines into the chat state", () => {
  it("init: session, folder, model, mode (default is manual), slash commands, idle", () => {
    const s = run(base(), {
      type: "system",
      subtype: "init",
      session_id: "abc",
      cwd: "/p",
      model: "claude-opus",
      permissionMode: "default",
      slash_commands: ["compact", 3, "review"],
    });
    expect(s).toMatchObject({ sessionId: "abc", cwd: "/p", model: "claude-opus", permissionMode: "manual", slashCommands: ["compact", "review"], status: "idle" });
  });

  it.each([
    ["a system line of another subtype", { type: "system", subtype: "compact_boundary", session_id: "x" }],
    ["a control request of another subtype", { type: "control_request", request_id: "r", request: { subtype: "hook_callback" } }],
    ["a line of an unknown type", { type: "telemetry", data: 1 }],
    ["a line without a type", { hello: "world" }],
    ["a sub-agent's delta", { ...delta({ type: "text_delta", text: "x" }), parent_tool_use_id: "toolu_1" }],
    ["an input_json_delta", delta({ type: "input_json_delta", partial_json: "{\"a\"" })],
    ["an assistant line whose text is empty after no streaming item", { type: "assistant", message: { content: [{ type: "text", text: "" }] } }],
    ["a user line with a text content", { type: "user", message: { content: "hola" } }],
    ["a result for a tool that does not exist", { type: "user", message: { content: [{ type: "tool_result", tool_use_id: "nadie", content: "x" }] } }],
  ])("%s changes nothing", (_name, line) => {
    const s = base({ status: "working" });
    expect(reduceClaude(s, line)).toBe(s);
  });

  it("streams text and thinking into their last items, and the assistant line settles them", () => {
    const streamed = run(
      base({ status: "working" }),
      delta({ type: "thinking_delta", thinking: "hm" }),
      delta({ type: "thinking_delta", thinking: "m" }),
      delta({ type: "text_delta", text: "Hola" }),
      delta({ type: "text_delta", text: " mundo" }),
    );
    expect(noIds(streamed.items)).toEqual([
      { kind: "thinking", text: "hmm", streaming: true },
      { kind: "assistant", text: "Hola mundo", streaming: true },
    ]);
    const settled = reduceClaude(streamed, {
      type: "assistant",
      message: {
        content: [{ type: "text", text: "Hola mundo." }],
        usage: { input_tokens: 10, cache_read_input_tokens: 5, output_tokens: 2 },
      },
    });
    expect(noIds(settled.items)[1]).toEqual({ kind: "assistant", text: "Hola mundo.", streaming: false });
    expect(settled.items[0]).toBe(streamed.items[0]);
    expect(settled.context).toEqual({ used: 17 });
  });

  it("an assistant line that carries claude's own error shows its text as an error", () => {
    const s = reduceClaude(base({ status: "working" }), {
      type: "assistant",
      error: "authentication_failed",
      message: { model: "<synthetic>", content: [{ type: "text", text: "Not logged in · Please run /login" }] },
    });
    expect(noIds(s.items)).toEqual([{ kind: "error", text: "Not logged in · Please run /login" }]);
  });

  it("a tool call: started, its input, a permission card, the answer's result keeps a denial", () => {
    let s = run(base({ status: "working" }), toolStart("toolu_1", "Bash"));
    expect(s.items[0]).toMatchObject({ kind: "tools", calls: [{ id: "toolu_1", name: "Bash", input: {}, status: "running" }] });
    s = run(
      s,
      { type: "assistant", message: { content: [{ type: "tool_use", id: "toolu_1", name: "Bash", input: { command: "ls" } }] } },
      canUse("req-1", "Bash", "toolu_1", { description: "Lista", permission_suggestions: [{ type: "addRules" }] }),
    );
    expect(s.status).toBe("awaiting");
    expect(s.items[0]).toMatchObject({ calls: [{ input: { command: "ls" }, status: "awaiting" }] });
    expect(s.items[1]).toEqual({
      kind: "permission",
      id: "req-1",
      toolUseId: "toolu_1",
      toolName: "Bash",
      input: { command: "ls" },
      description: "Lista",
      suggestions: [{ type: "addRules" }],
    });
    s = reduceClaude(s, { type: "local/answered", requestId: "req-1", decision: "deny" });
    s = reduceClaude(s, {
      type: "user",
      message: { content: [{ type: "tool_result", tool_use_id: "toolu_1", content: [{ type: "text", text: "a" }, { type: "text", text: "b" }], is_error: true }] },
    });
    expect(s.items[0]).toMatchObject({ calls: [{ status: "denied", result: "a\nb" }] });
  });

  it("a tool result carries the patch and file path of the edit, and an interruption notice", () => {
    const patch = [{ oldStart: 1, oldLines: 1, newStart: 1, newLines: 1, lines: ["-a", "+b"] }];
    const s = run(
      base({ status: "working" }),
      toolStart("t", "Edit"),
      {
        type: "user",
        message: { content: [{ type: "tool_result", tool_use_id: "t", content: "ok" }, { type: "text", text: "[Request interrupted by user]" }] },
        tool_use_result: { structuredPatch: patch, filePath: "/p/a.txt" },
      },
    );
    expect(s.items[0]).toMatchObject({ calls: [{ status: "ok", result: "ok", patch, filePath: "/p/a.txt" }] });
    expect(noIds([s.items[1]])).toEqual([{ kind: "notice", text: "Interrumpido" }]);
  });

  it("AskUserQuestion becomes a question card; a sub-agent's permission request is still shown", () => {
    const s = run(base({ status: "working" }), {
      type: "control_request",
      request_id: "q1",
      parent_tool_use_id: "toolu_parent",
      request: { subtype: "can_use_tool", tool_name: "AskUserQuestion", tool_use_id: "t9", input: { questions: [{ question: "¿Sí?" }] } },
    });
    expect(s.items).toEqual([{ kind: "question", id: "q1", toolUseId: "t9", input: { questions: [{ question: "¿Sí?" }] }, questions: [{ question: "¿Sí?" }] }]);
    expect(s.status).toBe("awaiting");
  });

  it("a result closes the turn with this turn's cost, the context window and the timing", () => {
    const start = base({
      status: "working",
      model: "claude-opus",
      processCost: 0.5,
      context: { used: 100 },
      timing: { busyMs: 1000, turns: 1, turnStartedAt: 7, lastTtftMs: 4 },
      items: [{ kind: "tools", id: "t", calls: [{ id: "c", name: "Bash", input: {}, status: "awaiting" }] }],
    });
    const s = reduceClaude(start, {
      type: "result",
      subtype: "success",
      total_cost_usd: 0.75,
      duration_ms: 300,
      ttft_ms: 40,
      is_error: false,
      modelUsage: { "claude-haiku": { contextWindow: 1 }, "claude-opus": { contextWindow: 200000 } },
    });
    expect(s.status).toBe("idle");
    expect(s.items[0]).toMatchObject({ calls: [{ status: "error" }] });
    expect(noIds([s.items[1]])).toEqual([{ kind: "result", costUsd: 0.25, durationMs: 300, isError: false, subtype: "success" }]);
    expect(s.processCost).toBe(0.75);
    expect(s.context).toEqual({ used: 100, window: 200000 });
    expect(s.timing).toEqual({ busyMs: 1300, turns: 2, lastTurnMs: 300, lastTtftMs: 40 });
    // A total below the last one gives a cost of 0; without a context the window is not set.
    const again = reduceClaude({ ...s, context: undefined }, { type: "result", total_cost_usd: 0.1, duration_ms: 1, modelUsage: { x: { contextWindow: 5 } } });
    expect(again.items[again.items.length - 1]).toMatchObject({ costUsd: 0 });
    expect(again.context).toBeUndefined();
  });
});

describe("lines written to claude", () => {
  it.each([
    [userTurn("hola \"mundo\"\n"), '{"type":"user","message":{"role":"user","content":"hola \\"mundo\\"\\n"}}'],
    [controlResponse("req-1", { behavior: "deny", message: "no" }), '{"type":"control_response","response":{"subtype":"success","request_id":"req-1","response":{"behavior":"deny","message":"no"}}}'],
  ])("%j", (message, line) => expect(JSON.stringify(message)).toBe(line));

  it("control requests take velto-1, velto-2, ... in the order they are made", () => {
    const a = JSON.stringify(controlRequest({ subtype: "interrupt" }));
    const b = JSON.stringify(controlRequest({ subtype: "set_permission_mode", mode: "plan" }));
    const na = Number(/velto-(\d+)/.exec(a)![1]);
    expect(a).toBe(`{"type":"control_request","request_id":"velto-${na}","request":{"subtype":"interrupt"}}`);
    expect(b).toBe(`{"type":"control_request","request_id":"velto-${na + 1}","request":{"subtype":"set_permission_mode","mode":"plan"}}`);
  });

  const card = (suggestions: unknown[]): PermissionItem => ({ kind: "permission", id: "r", toolUseId: "t", toolName: "Bash", input: { command: "ls" }, suggestions });
  it.each([
    ["allow", card([{ type: "x" }]), "allow", undefined, '{"behavior":"allow","updatedInput":{"command":"ls"}}'],
    ["always with suggestions", card([{ type: "x" }]), "always", undefined, '{"behavior":"allow","updatedInput":{"command":"ls"},"updatedPermissions":[{"type":"x"}]}'],
    ["always without suggestions", card([]), "always", undefined, '{"behavior":"allow","updatedInput":{"command":"ls"}}'],
    ["deny without a reason", card([]), "deny", "  ", '{"behavior":"deny","message":"El usuario rechazó esta acción."}'],
    ["deny with a reason", card([]), "deny", " mejor no \n", '{"behavior":"deny","message":"mejor no"}'],
  ] as const)("%s", (_n, c, decision, reason, want) => expect(JSON.stringify(permissionAnswer(c, decision, reason))).toBe(want));

  it("a question's answer adds the answers to the input", () => {
    const q = { kind: "question" as const, id: "q", toolUseId: "t", input: { questions: [1] }, questions: [1] };
    expect(JSON.stringify(questionAnswer(q, { "¿Sí?": "Sí" }))).toBe('{"behavior":"allow","updatedInput":{"questions":[1],"answers":{"¿Sí?":"Sí"}}}');
  });
});

describe("here mode", () => {
  it("drops the remote tool server's prefix from tool uses, block starts and permission requests", () => {
    expect(stripHerePrefix({ type: "assistant", message: { content: [{ type: "tool_use", id: "1", name: "mcp__velto__Edit" }, { type: "text", text: "x" }] } })).toEqual({
      type: "assistant",
      message: { content: [{ type: "tool_use", id: "1", name: "Edit" }, { type: "text", text: "x" }] },
    });
    expect(stripHerePrefix(toolStart("1", "mcp__velto__Bash"))).toEqual(toolStart("1", "Bash"));
    expect(stripHerePrefix(canUse("r", "mcp__velto__Bash", "1"))).toEqual(canUse("r", "Bash", "1"));
    const other = canUse("r", "mcp__velto-brain__brain_write", "1");
    expect(stripHerePrefix(other)).toBe(other);
  });
});

describe("rebuilding a transcript", () => {
  const lines = [
    { type: "summary", summary: "x" },
    { type: "user", message: { role: "user", content: "<command-name>/clear</command-name>" } },
    { type: "user", isMeta: true, message: { role: "user", content: "meta" } },
    { type: "user", message: { role: "user", content: "Arregla el test" }, timestamp: "2026-01-02T03:04:05.000Z" },
    { type: "assistant", isSidechain: true, message: { content: [{ type: "text", text: "sub-agente" }] } },
    { type: "assistant", message: { content: [{ type: "text", text: "Miro." }, { type: "tool_use", id: "t1", name: "Read", input: { file_path: "a" } }] } },
    { type: "user", message: { role: "user", content: [{ type: "tool_result", tool_use_id: "t1", content: "contenido" }] }, toolUseResult: { filePath: "a" } },
    { type: "assistant", message: { content: [{ type: "tool_use", id: "t2", name: "Bash", input: { command: "make" } }] } },
    { type: "user", message: { role: "user", content: [{ type: "text", text: "[Request interrupted by user for tool use]" }] } },
    { type: "user", message: { role: "user", content: [{ type: "text", text: "   " }] } },
  ];
  const text = [...lines.map((l) => JSON.stringify(l)), "{roto", "", "   "].join("\n");

  it("keeps the conversation, skips the rest, and a call that never got a result is an error", () => {
    expect(noIds(itemsFromTranscript(text))).toEqual([
      { kind: "user", text: "Arregla el test" },
      { kind: "assistant", text: "Miro.", streaming: false },
      {
        kind: "tools",
        calls: [
          { id: "t1", name: "Read", input: { file_path: "a" }, status: "ok", result: "contenido", filePath: "a" },
          { id: "t2", name: "Bash", input: { command: "make" }, status: "error" },
        ],
      },
      { kind: "notice", text: "Interrumpido" },
    ]);
  });

  it("a file of broken lines gives no items", () => {
    expect(itemsFromTranscript("no\n{\n[1,2]\nnull\n")).toEqual([]);
  });
});
