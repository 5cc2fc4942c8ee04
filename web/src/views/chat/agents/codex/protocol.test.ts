import { describe, expect, it } from "vitest";
import { errorReply, itemsFromTurns, notification, policies, reduceCodex, request, resultReply, statusOf, threadParams, turnParams } from "./protocol";
import { changeHunks } from "./hunks";
import { initialChatState } from "../../engine/store";
import type { ChatItem, ChatState } from "../../engine/types";

const base = (fields: Partial<ChatState> = {}): ChatState => ({ ...initialChatState(), ...fields });
const note = (method: string, params: Record<string, unknown> = {}) => ({ jsonrpc: "2.0", method, params });
const run = (state: ChatState, ...lines: Record<string, unknown>[]) => lines.reduce(reduceCodex, state);
const noIds = (items: ChatItem[]) => items.map(({ id: _id, ...rest }) => rest);
const calls = (s: ChatState) => s.items.flatMap((i) => (i.kind === "tools" ? i.calls : []));

describe("codex notifications into the chat state", () => {
  it("streams a message and reasoning by item id, then settles them", () => {
    const s = run(
      base({ status: "working" }),
      note("item/started", { item: { type: "agentMessage", id: "m1", text: "" } }),
      note("item/agentMessage/delta", { itemId: "m1", delta: "Ho" }),
      note("item/reasoning/summaryTextDelta", { itemId: "r1", delta: "pien" }),
      note("item/reasoning/textDelta", { itemId: "r1", delta: "so" }),
      note("item/agentMessage/delta", { itemId: "m1", delta: "la" }),
    );
    expect(s.items).toEqual([
      { kind: "assistant", id: "m1", text: "Hola", streaming: true },
      { kind: "thinking", id: "r1", text: "pienso", streaming: true },
    ]);
    const done = run(
      s,
      note("item/completed", { item: { type: "agentMessage", id: "m1", text: "Hola." } }),
      note("item/completed", { item: { type: "reasoning", id: "r1", summary: ["a", "b"], content: ["c"] } }),
      note("item/completed", { item: { type: "reasoning", id: "r2", summary: [], content: [] } }),
    );
    expect(done.items).toEqual([
      { kind: "assistant", id: "m1", text: "Hola.", streaming: false },
      { kind: "thinking", id: "r1", text: "a\n\nb", streaming: false },
    ]);
  });

  it("tool items become calls: commands with their output, file changes, tools and searches", () => {
    const s = run(
      base({ status: "working" }),
      note("item/started", { item: { type: "commandExecution", id: "c1", command: "make", status: "inProgress" } }),
      note("item/commandExecution/outputDelta", { itemId: "c1", delta: "ok\n" }),
      note("item/commandExecution/outputDelta", { itemId: "nadie", delta: "x" }),
      note("item/completed", { item: { type: "commandExecution", id: "c1", command: "make", status: "completed", exitCode: 1 } }),
      note("item/completed", {
        item: {
          type: "fileChange",
          id: "f1",
          status: "completed",
          changes: [
            { path: "/p/new.txt", kind: { type: "add" }, diff: "uno\ndos\n" },
            { path: "/p/old.txt", kind: { type: "update" }, diff: "@@ -1 +1 @@\n-a\n+b\n" },
          ],
        },
      }),
      note("item/completed", { item: { type: "mcpToolCall", id: "m1", server: "velto-brain", tool: "brain_read", arguments: { path: "x" }, status: "completed", result: { ok: 1 } } }),
      note("item/completed", { item: { type: "mcpToolCall", id: "m2", server: "s", tool: "t", status: "completed", error: { message: "no" } } }),
      note("item/completed", { item: { type: "webSearch", id: "w1", query: "vite" } }),
    );
    expect(calls(s)).toEqual([
      { id: "c1", name: "Bash", input: { command: "make" }, status: "error", result: "ok\n" },
      {
        id: "f1",
        name: "Write",
        input: { file_path: "/p/new.txt" },
        status: "ok",
        filePath: "/p/new.txt",
        patch: [{ oldStart: 0, oldLines: 0, newStart: 1, newLines: 2, lines: ["+uno", "+dos"] }],
      },
      {
        id: "f1:1",
        name: "Edit",
        input: { file_path: "/p/old.txt" },
        status: "ok",
        filePath: "/p/old.txt",
        patch: [{ oldStart: 1, oldLines: 1, newStart: 1, newLines: 1, lines: ["-a", "+b"] }],
      },
      { id: "m1", name: "mcp__velto-brain__brain_read", input: { path: "x" }, status: "ok", result: '{"ok":1}' },
      { id: "m2", name: "mcp__s__t", input: {}, status: "error", result: "no" },
      { id: "w1", name: "WebSearch", input: { query: "vite" }, status: "ok" },
    ]);
  });

  it("an approval request becomes a card for the call; the turn end closes it all", () => {
    let s = run(
      base({ status: "working", timing: { busyMs: 10, turns: 1, turnStartedAt: 1 } }),
      note("turn/started", { turn: { id: "turn1" } }),
      note("item/started", { item: { type: "commandExecution", id: "c1", command: "rm -r x", status: "inProgress" } }),
      { jsonrpc: "2.0", id: 7, method: "item/commandExecution/requestApproval", params: { itemId: "c1", reason: "Borra" } },
    );
    expect(s.status).toBe("awaiting");
    expect(s.items[1]).toEqual({
      kind: "permission",
      id: "7",
      toolUseId: "c1",
      toolName: "Bash",
      input: { command: "rm -r x" },
      description: "Borra",
      suggestions: [{ type: "session" }],
    });
    expect(calls(s)[0].status).toBe("awaiting");
    expect(reduceCodex(s, note("turn/started", { turn: { id: "turn1" } }))).toBe(s);
    s = run(
      s,
      note("error", { error: { message: "se reintenta" }, willRetry: true }),
      note("error", { error: { message: "Límite alcanzado" }, willRetry: false }),
      note("turn/completed", { turn: { id: "turn1", status: "failed", error: { message: "Límite alcanzado" }, durationMs: 90 } }),
    );
    expect(noIds(s.items.slice(2))).toEqual([
      { kind: "error", text: "Límite alcanzado" },
      { kind: "result", costUsd: 0, durationMs: 90, isError: true, subtype: "failed" },
    ]);
    expect(calls(s)[0].status).toBe("error");
    expect(s.status).toBe("idle");
    expect(s.timing).toEqual({ busyMs: 100, turns: 2, lastTurnMs: 90 });
  });

  it("the latest error it tries again is the chat's status line, until the turn makes headway or gives up", () => {
    const retry = (message: string, additionalDetails?: string) => note("error", { error: { message, additionalDetails }, willRetry: true });
    const working = base({ status: "working" });
    let s = run(working, retry("Reconnecting... 2/5", "stream disconnected before completion: failed to lookup address information"));
    expect(s.retrying).toBe("Reconnecting... 2/5 (stream disconnected before completion: failed to lookup address information)");
    expect(s.items).toEqual([]);
    s = run(s, retry("Reconnecting... waiting for network", "Connection failed: error sending request"));
    expect(s.retrying).toBe("Reconnecting... waiting for network (Connection failed: error sending request)");
    expect(run(s, retry("Reconnecting... waiting for network", "Connection failed: error sending request"))).toBe(s);
    expect(run(s, note("thread/tokenUsage/updated", { tokenUsage: { last: { totalTokens: 5 } } })).retrying).toBeDefined();
    // Headway: the retry worked.
    expect(run(s, note("item/agentMessage/delta", { itemId: "m1", delta: "Ho" })).retrying).toBeUndefined();
    expect(run(s, { jsonrpc: "2.0", id: 3, method: "item/commandExecution/requestApproval", params: { itemId: "c1", command: "ls" } }).retrying).toBeUndefined();
    // Giving up: the error is shown in its place.
    const failed = run(s, note("error", { error: { message: "stream disconnected" }, willRetry: false }));
    expect(failed.retrying).toBeUndefined();
    expect(noIds(failed.items)).toEqual([{ kind: "error", text: "stream disconnected" }]);
    expect(run(working, retry("", "solo detalles")).retrying).toBe("solo detalles");
    expect(run(working, retry("   "))).toBe(working);
  });

  it("an interrupted turn ends with error_during_execution and is not an error", () => {
    const s = reduceCodex(base({ status: "working" }), note("turn/completed", { turn: { status: "interrupted", durationMs: 5 } }));
    expect(s.items[0]).toMatchObject({ kind: "result", subtype: "error_during_execution", isError: false });
  });

  it("a file change approval shows the change's patch; a list command is joined", () => {
    let s = reduceCodex(
      base({ status: "working" }),
      note("item/started", { item: { type: "fileChange", id: "f", status: "inProgress", changes: [{ path: "/a", kind: { type: "update" }, diff: "@@ -1 +1 @@\n-x\n+y\n" }] } }),
    );
    s = reduceCodex(s, { id: "srv-1", method: "applyPatchApproval", params: { callId: "f" } });
    expect(s.items[1]).toMatchObject({ id: "srv-1", toolName: "Edit", input: { file_path: "/a" }, patch: [{ lines: ["-x", "+y"] }] });
    const cmd = reduceCodex(base(), { id: 3, method: "execCommandApproval", params: { command: ["ls", "-la"] } });
    expect(cmd.items[0]).toMatchObject({ id: "3", toolUseId: "3", input: { command: "ls -la" } });
  });

  it.each([
    ["an unknown server request", { id: 9, method: "item/tool/call", params: {} }],
    ["serverRequest/resolved", note("serverRequest/resolved", { requestId: 1 })],
    ["an unknown notification", note("thread/started", { thread: { id: "x" } })],
    ["a response", { id: 1, result: {} }],
    ["a user message that is not replayed", note("item/completed", { item: { type: "userMessage", id: "u", content: [{ text: "x" }] } })],
  ])("%s changes nothing", (_n, line) => {
    const s = base({ status: "working" });
    expect(reduceCodex(s, line)).toBe(s);
  });

  it("token usage sets the context, keeping the window when none is given", () => {
    const s = run(
      base(),
      note("thread/tokenUsage/updated", { tokenUsage: { last: { totalTokens: 10 }, modelContextWindow: 1000 } }),
      note("thread/tokenUsage/updated", { tokenUsage: { last: { totalTokens: 20 } } }),
    );
    expect(s.context).toEqual({ used: 20, window: 1000 });
  });

  it("replays the earlier turns of a resumed thread", () => {
    const items = itemsFromTurns(
      [
        { items: [{ type: "userMessage", id: "u1", content: [{ type: "text", text: "Ho" }, { type: "text", text: "la" }] }, { type: "agentMessage", id: "a1", text: "¿Qué tal?" }] },
        { items: [{ type: "contextCompaction", id: "k1" }, { type: "commandExecution", id: "c1", command: "ls", status: "completed", exitCode: 0 }] },
      ],
      (t) => t.toUpperCase(),
    );
    expect(noIds(items)).toEqual([
      { kind: "user", text: "HOLA" },
      { kind: "assistant", text: "¿Qué tal?", streaming: false },
      { kind: "notice", text: "Codex compactó la conversación para liberar contexto." },
      { kind: "tools", calls: [{ id: "c1", name: "Bash", input: { command: "ls" }, status: "ok" }] },
    ]);
  });
});

describe("codex rules", () => {
  it.each([
    ["inProgress", undefined, "running"],
    ["declined", undefined, "denied"],
    ["failed", 0, "error"],
    ["completed", 1, "error"],
    ["completed", 0, "ok"],
    ["completed", undefined, "ok"],
    [undefined, undefined, "ok"],
  ])("status %s with exit code %s is %s", (status, code, want) => expect(statusOf(status, code)).toBe(want));

  it.each([
    ["a whole new file", "a\nb", "add", [{ oldStart: 0, oldLines: 0, newStart: 1, newLines: 2, lines: ["+a", "+b"] }]],
    ["a deleted file", "a\n", "delete", [{ oldStart: 1, oldLines: 1, newStart: 0, newLines: 0, lines: ["-a"] }]],
    [
      "a diff of two files",
      "--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n--- a/y\n+++ b/y\n@@ -3 +3 @@\n-d\n+e\n",
      "update",
      [
        { oldStart: 1, oldLines: 2, newStart: 1, newLines: 2, lines: [" a", "-b", "+c"] },
        { oldStart: 3, oldLines: 1, newStart: 3, newLines: 1, lines: ["-d", "+e"] },
      ],
    ],
    [
      "a diff without a line feed at its end",
      "@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+b\n\\ No newline at end of file\n",
      "update",
      [{ oldStart: 1, oldLines: 1, newStart: 1, newLines: 1, lines: ["-a", "+b"] }],
    ],
    ["a header that cannot be read is taken as the file", "@@ nada\n", "update", [{ oldStart: 0, oldLines: 0, newStart: 1, newLines: 1, lines: ["+@@ nada"] }]],
  ])("%s", (_n, diff, kind, want) => expect(changeHunks(diff, kind)).toEqual(want));

  it("mode policies", () => {
    expect(policies("plan", ["/s"])).toEqual({ approvalPolicy: "on-request", sandbox: "read-only", sandboxPolicy: { type: "readOnly", networkAccess: false } });
    expect(policies("auto", [])).toMatchObject({ approvalPolicy: "never", sandbox: "workspace-write" });
    expect(policies("acceptEdits", ["/s"])).toEqual({
      approvalPolicy: "on-request",
      sandbox: "workspace-write",
      sandboxPolicy: { type: "workspaceWrite", writableRoots: ["/s"], networkAccess: false, excludeTmpdirEnvVar: false, excludeSlashTmp: false },
    });
  });

  it.each([
    [request(1, "initialize", { clientInfo: { name: "velto", title: "Velto", version: "0.1.0" }, capabilities: null }), '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"velto","title":"Velto","version":"0.1.0"},"capabilities":null}}'],
    [notification("initialized"), '{"jsonrpc":"2.0","method":"initialized"}'],
    [resultReply("7", { decision: "acceptForSession" }), '{"jsonrpc":"2.0","id":"7","result":{"decision":"acceptForSession"}}'],
    [errorReply(9), '{"jsonrpc":"2.0","id":9,"error":{"code":-32601,"message":"Velto no admite esta petición todavía"}}'],
    [request(4, "thread/start", threadParams("/p", "plan", "gpt-5", "Hi")), '{"jsonrpc":"2.0","id":4,"method":"thread/start","params":{"cwd":"/p","approvalPolicy":"on-request","sandbox":"read-only","model":"gpt-5","developerInstructions":"Hi"}}'],
    [request(4, "thread/resume", threadParams("/p", "manual", "", undefined, "th-1")), '{"jsonrpc":"2.0","id":4,"method":"thread/resume","params":{"threadId":"th-1","cwd":"/p","approvalPolicy":"on-request","sandbox":"workspace-write"}}'],
    [
      request(5, "turn/start", turnParams("th", "hola", "auto", undefined, [])),
      '{"jsonrpc":"2.0","id":5,"method":"turn/start","params":{"threadId":"th","input":[{"type":"text","text":"hola","text_elements":[]}],"approvalPolicy":"never","sandboxPolicy":{"type":"workspaceWrite","writableRoots":[],"networkAccess":false,"excludeTmpdirEnvVar":false,"excludeSlashTmp":false}}}',
    ],
  ])("%j", (message, line) => expect(JSON.stringify(message)).toBe(line));
});
