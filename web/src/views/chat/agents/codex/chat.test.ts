// @vitest-environment jsdom
// codex's chats through the controller: its JSON-RPC start-up, turns, approvals and end.
import { describe, expect, it } from "vitest";
import { answerPermission, chatHandles, ensureChat, interrupt, onChatExit, sendMessage, setChatMode } from "../../engine/controller";
import { planLimits } from "../../engine/store";
import type { PermissionItem } from "../../engine/types";
import { core, flush, kinds, line, sent, startCall, state, withFakeCore } from "../../testing/fake-core";
import { codexAgent } from ".";
import type { CodexChat } from "./chat";

withFakeCore([codexAgent]);

describe("codex chats", () => {
  async function started(key = "c", options = {}) {
    ensureChat(key, { agent: "codex", cwd: "/p", ...options });
    await flush();
    startCall().answer(7);
    await flush();
    return startCall();
  }
  const lastSent = () => JSON.parse(sent()[sent().length - 1]);

  it("the start-up sequence, a waiting text, a turn, an approval and an unknown request", async () => {
    const call = await started();
    sendMessage("c", "hola");
    expect(sent()).toEqual([
      '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"velto","title":"Velto","version":"0.1.0"},"capabilities":null}}',
    ]);
    line(call, { id: 1, result: { userAgent: "x" } });
    await flush();
    expect(sent().slice(1)).toEqual([
      '{"jsonrpc":"2.0","method":"initialized"}',
      '{"jsonrpc":"2.0","id":2,"method":"model/list","params":{}}',
      '{"jsonrpc":"2.0","id":3,"method":"account/rateLimits/read","params":null}',
      '{"jsonrpc":"2.0","id":4,"method":"thread/start","params":{"cwd":"/p","approvalPolicy":"on-request","sandbox":"workspace-write"}}',
    ]);
    line(call, { id: 2, result: { data: [{ model: "gpt-5", displayName: "GPT-5", description: "rápido" }, { model: "h", hidden: true }] } });
    line(call, { id: 3, result: { rateLimits: { primary: { windowDurationMins: 300, usedPercent: 10 } } } });
    line(call, { id: 99, result: {} });
    line(call, { id: 4, result: { thread: { id: "th-1" }, model: "gpt-5", cwd: "/p" } });
    await flush();
    expect(state("c")).toMatchObject({ sessionId: "th-1", model: "gpt-5", status: "working", models: [{ key: "gpt-5", name: "GPT-5", tag: "rápido" }] });
    expect(planLimits.getState().codex?.windows).toEqual([{ label: "Sesión (5 horas)", utilization: 0.1 }]);
    expect(sent()[5]).toBe(
      '{"jsonrpc":"2.0","id":5,"method":"turn/start","params":{"threadId":"th-1","input":[{"type":"text","text":"hola","text_elements":[]}],"approvalPolicy":"on-request","sandboxPolicy":{"type":"workspaceWrite","writableRoots":[],"networkAccess":false,"excludeTmpdirEnvVar":false,"excludeSlashTmp":false}}}',
    );
    line(call, { id: 5, result: { turn: { id: "turn-1" } } });
    await flush();
    line(call, { id: "srv-7", method: "item/commandExecution/requestApproval", params: { itemId: "c1", command: "ls" } });
    expect(state("c").status).toBe("awaiting");
    answerPermission("c", state("c").items[1] as PermissionItem, "always");
    expect(sent()[6]).toBe('{"jsonrpc":"2.0","id":"srv-7","result":{"decision":"acceptForSession"}}');
    line(call, { id: 11, method: "item/tool/requestUserInput", params: {} });
    expect(sent()[7]).toBe('{"jsonrpc":"2.0","id":11,"error":{"code":-32601,"message":"Velto no admite esta petición todavía"}}');
    interrupt("c");
    expect(lastSent()).toEqual({ jsonrpc: "2.0", id: 6, method: "turn/interrupt", params: { threadId: "th-1", turnId: "turn-1" } });
    setChatMode("c", "plan");
    sendMessage("c", "otra");
    expect(lastSent().params).toMatchObject({ approvalPolicy: "on-request", sandboxPolicy: { type: "readOnly", networkAccess: false } });
  });

  it("a failed initialize is an error and the chat is idle", async () => {
    const call = await started();
    line(call, { id: 1, error: { code: -1, message: "no autorizado" } });
    await flush();
    expect(state("c").status).toBe("idle");
    expect(state("c").items).toMatchObject([{ kind: "error", text: "no autorizado" }]);
  });

  it("an exit mid-start fails the waiting requests after the exit's own error", async () => {
    await started();
    onChatExit(7, 3, "");
    await flush();
    expect(state("c").status).toBe("exited");
    expect(state("c").items).toMatchObject([
      { kind: "error", text: "Codex terminó con código 3" },
      { kind: "error", text: "Codex terminó" },
    ]);
    expect((chatHandles.get("c")?.chat as CodexChat).book.pending.size).toBe(0);
  });

  it("a resumed thread shows its earlier turns, before a message typed while it resumed", async () => {
    const call = await started("c", { resume: "th-old" });
    sendMessage("c", "nuevo");
    line(call, { id: 1, result: {} });
    await flush();
    expect(JSON.parse(sent()[4])).toMatchObject({ id: 4, method: "thread/resume", params: { threadId: "th-old" } });
    line(call, { id: 4, result: { thread: { id: "th-old", turns: [{ items: [{ type: "userMessage", id: "u", content: [{ text: "antes" }] }] }] } } });
    await flush();
    expect(state("c")).toMatchObject({ replayed: true, items: [{ kind: "user", id: "u", text: "antes" }, { kind: "user", text: "nuevo" }] });
    expect(JSON.parse(sent()[sent().length - 1])).toMatchObject({ method: "turn/start", params: { threadId: "th-old" } });
    // Restarted after its process ended: the turns are not shown twice.
    onChatExit(7, 0, "");
    sendMessage("c", "otra");
    await flush();
    const again = core.calls.filter((c) => c.cmd === "chat_start")[1];
    again.answer(8);
    await flush();
    line(again, { id: 1, result: {} });
    await flush();
    line(again, { id: 4, result: { thread: { id: "th-old", turns: [{ items: [{ type: "userMessage", id: "u", content: [{ text: "antes" }] }] }] } } });
    await flush();
    expect(kinds("c")).toEqual(["user", "user", "user"]);
  });
});

