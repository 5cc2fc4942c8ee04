// @vitest-environment jsdom
// claude's chats through the controller: a resumed transcript, here mode, its mode after "always" and its rate limits.
import { describe, expect, it } from "vitest";
import { answerPermission, chatHandles, ensureChat, setChatMode } from "../../engine/controller";
import { setChatEnvironment } from "../../engine/environment";
import { planLimits } from "../../engine/store";
import type { PermissionItem } from "../../engine/types";
import { core, flush, kinds, line, sent, startCall, state, withFakeCore } from "../../testing/fake-core";
import { claudeAgent } from ".";

withFakeCore([claudeAgent]);

describe("claude chats", () => {
  it("a resumed chat replays its transcript; here mode reads it from this computer", async () => {
    core.auto.claude_transcript = () =>
      [JSON.stringify({ type: "user", message: { content: "antes" } }), JSON.stringify({ type: "assistant", message: { content: [{ type: "text", text: "sí" }] } })].join("\n");
    let connected: unknown = null;
    setChatEnvironment({ ensureConnected: async (remote) => void (connected = remote) });
    ensureChat("k", { agent: "claude", cwd: "/srv/p", remote: { target: "ana@h" }, here: true, resume: "ses-9" });
    await flush();
    expect(connected).toEqual({ target: "ana@h" });
    expect(core.calls.find((c) => c.cmd === "claude_transcript")!.args).toEqual({ cwd: "/", remote: null, sessionId: "ses-9" });
    expect(state("k")).toMatchObject({ replayed: true });
    expect(kinds("k")).toEqual(["user", "assistant"]);
  });

  it("here mode with acceptEdits allows the remote Edit at once and shows a card for Bash", async () => {
    setChatEnvironment({ ensureConnected: async () => null });
    ensureChat("k", { agent: "claude", cwd: "/srv", remote: { target: "h" }, here: true });
    setChatMode("k", "acceptEdits");
    await flush();
    startCall().answer(2);
    await flush();
    const before = sent().length;
    line(startCall(), { type: "control_request", request_id: "r1", request: { subtype: "can_use_tool", tool_name: "mcp__velto__Edit", input: { file_path: "a" }, tool_use_id: "t1" } });
    expect(sent().slice(before)).toEqual(['{"type":"control_response","response":{"subtype":"success","request_id":"r1","response":{"behavior":"allow","updatedInput":{"file_path":"a"}}}}']);
    line(startCall(), { type: "control_request", request_id: "r2", request: { subtype: "can_use_tool", tool_name: "mcp__velto__Bash", input: { command: "ls" }, tool_use_id: "t2" } });
    expect(state("k").items).toMatchObject([{ kind: "permission", id: "r2", toolName: "Bash" }]);
    answerPermission("k", state("k").items[0] as PermissionItem, "deny");
    expect(sent()[sent().length - 1]).toBe('{"type":"control_response","response":{"subtype":"success","request_id":"r2","response":{"behavior":"deny","message":"El usuario rechazó esta acción."}}}');
    // Answered once: a second answer writes nothing.
    const count = sent().length;
    answerPermission("k", state("k").items[0] as PermissionItem, "allow");
    expect(sent().length).toBe(count);
  });

  it.each<[string, unknown[], "allow" | "always", string]>([
    ["accepting edits for the session", [{ type: "setMode", mode: "acceptEdits", destination: "session" }], "always", "acceptEdits"],
    ["a standing rule", [{ type: "addRules", rules: [{ toolName: "Bash", ruleContent: "ls" }] }], "always", "manual"],
    ["allowing once", [{ type: "setMode", mode: "acceptEdits" }], "allow", "manual"],
  ])("the mode after %s", async (_name, suggestions, decision, mode) => {
    ensureChat("k", { agent: "claude", cwd: "/p", permissionMode: "manual" });
    setChatMode("k", "manual");
    await flush();
    startCall().answer(5);
    await flush();
    line(startCall(), { type: "control_request", request_id: "r1", request: { subtype: "can_use_tool", tool_name: "Edit", input: { file_path: "a" }, tool_use_id: "t1", permission_suggestions: suggestions } });
    answerPermission("k", state("k").items[0] as PermissionItem, decision);
    expect(state("k").permissionMode).toBe(mode);
    // A restart after the chat ends starts in it too.
    expect(chatHandles.get("k")!.options.permissionMode).toBe(mode);
  });

  it("a rate limit event reaches the plan limits, not the chat", async () => {
    ensureChat("k", { agent: "claude", cwd: "/p" });
    await flush();
    startCall().answer(3);
    await flush();
    const before = state("k");
    line(startCall(), { type: "rate_limit_event", rate_limit_info: { unifiedWindows: { five_hour: { utilization: 0.5 } } } });
    expect(state("k")).toBe(before);
    expect(planLimits.getState().claude?.windows).toEqual([{ label: "Sesión (5 horas)", utilization: 0.5 }]);
  });
});
