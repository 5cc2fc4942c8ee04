// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  answerPermission,
  chatHandles,
  disposeClosedChats,
  ensureChat,
  interrupt,
  onChatExit,
  projectFileList,
  registerPageAgent,
  sendMessage,
  setChatMode,
  setChatModel,
} from "./controller";
import { chatStates, planLimits } from "./store";
import { setChatEnvironment } from "./environment";
import type { ChatItem, ChatState, PageAgentContext, PermissionItem } from "./types";

// A core behind the bridge: every call recorded; answers from a table, or held until released.
interface Call {
  cmd: string;
  args: Record<string, unknown>;
  answer(ok: unknown): void;
  fail(err: string): void;
}
let calls: Call[] = [];
let auto: Record<string, (args: Record<string, unknown>) => unknown> = {};

function receive(message: unknown) {
  window.__veltoReceive!(message as never);
}

beforeEach(() => {
  calls = [];
  auto = { chat_send: () => null, chat_stop: () => null };
  window.webkit = {
    messageHandlers: {
      velto: {
        postMessage(text: string) {
          const { id, cmd, args } = JSON.parse(text);
          const call: Call = { cmd, args, answer: (ok) => receive({ id, ok }), fail: (err) => receive({ id, err }) };
          calls.push(call);
          const a = auto[cmd];
          if (a) queueMicrotask(() => {
            try {
              call.answer(a(args));
            } catch (e) {
              call.fail(String(e));
            }
          });
        },
      },
    },
  };
});

afterEach(() => {
  disposeClosedChats(new Set());
  setChatEnvironment(null);
  planLimits.setState({ claude: undefined, codex: undefined });
});

const flush = async () => {
  for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0));
};
const state = (key: string): ChatState => chatStates.getState()[key];
const sent = () => calls.filter((c) => c.cmd === "chat_send").map((c) => c.args.line as string);
const startCall = () => calls.find((c) => c.cmd === "chat_start")!;
const channelOf = (call: Call) => Number(String(call.args.onEvent).slice("__CHANNEL__:".length));
const line = (call: Call, obj: unknown) => receive({ channel: channelOf(call), text: typeof obj === "string" ? obj : JSON.stringify(obj) });
const kinds = (key: string) => state(key).items.map((i: ChatItem) => i.kind);

describe("claude chats", () => {
  it("a message typed while starting is shown at once and written right after the start answers", async () => {
    ensureChat("k", { agent: "claude", cwd: "/p", permissionMode: "plan" });
    expect(state("k").status).toBe("starting");
    sendMessage("k", "hola");
    setChatModel("k", "opus");
    expect(kinds("k")).toEqual(["user"]);
    await flush();
    expect(startCall().args.options).toEqual({ agent: "claude", cwd: "/p", permissionMode: "plan" });
    expect(sent()).toEqual([]);
    startCall().answer(4);
    await flush();
    expect(calls.filter((c) => c.cmd === "chat_send").map((c) => c.args.id)).toEqual([4, 4]);
    expect(sent()[0]).toBe('{"type":"user","message":{"role":"user","content":"hola"}}');
    expect(sent()[1]).toMatch(/^\{"type":"control_request","request_id":"velto-\d+","request":\{"subtype":"set_model","model":"opus"\}\}$/);
    interrupt("k");
    expect(sent()[2]).toMatch(/"request":\{"subtype":"interrupt"\}\}$/);
  });

  it("closing the tab while it starts stops the agent the start then reports", async () => {
    ensureChat("k", { agent: "claude", cwd: "/p" });
    await flush();
    disposeClosedChats(new Set());
    expect(state("k")).toBeUndefined();
    startCall().answer(9);
    await flush();
    expect(calls.filter((c) => c.cmd === "chat_stop").map((c) => c.args.id)).toEqual([9]);
  });

  it("an exit reported before the start answers is applied when it answers", async () => {
    ensureChat("k", { agent: "claude", cwd: "/p" });
    await flush();
    onChatExit(12, 1, "Invalid API key\n");
    expect(state("k").status).toBe("starting");
    startCall().answer(12);
    await flush();
    expect(state("k").status).toBe("exited");
    expect(state("k").items).toMatchObject([{ kind: "error", text: "Invalid API key" }]);
  });

  it("a failed start is an error item; the next message restarts with the conversation as resume", async () => {
    ensureChat("k", { agent: "claude", cwd: "/p" });
    await flush();
    startCall().answer(1);
    await flush();
    line(startCall(), { type: "system", subtype: "init", session_id: "ses-1", model: "m" });
    sendMessage("k", "uno");
    line(startCall(), "not json");
    line(startCall(), { type: "result", total_cost_usd: 0.5, duration_ms: 10 });
    expect(state("k").processCost).toBe(0.5);
    setChatMode("k", "acceptEdits");
    onChatExit(1, null, "");
    expect(state("k").status).toBe("exited");
    sendMessage("k", "dos");
    await flush();
    const restart = calls.filter((c) => c.cmd === "chat_start")[1];
    expect(restart.args.options).toEqual({ agent: "claude", cwd: "/p", resume: "ses-1", permissionMode: "acceptEdits" });
    // The transcript is not read again: the chat shows it already.
    expect(calls.some((c) => c.cmd === "claude_transcript")).toBe(false);
    expect(kinds("k")).toEqual(["user", "result", "user"]);
    expect(state("k").processCost).toBe(0);
    restart.fail("No se encontró `claude` en este equipo. Instálalo desde Ajustes → Agentes.");
    await flush();
    expect(state("k").status).toBe("exited");
    expect(state("k").items[3]).toMatchObject({ kind: "error", text: "No se encontró `claude` en este equipo. Instálalo desde Ajustes → Agentes." });
  });

  it("a resumed chat replays its transcript; here mode reads it from this computer", async () => {
    auto.claude_transcript = () =>
      [JSON.stringify({ type: "user", message: { content: "antes" } }), JSON.stringify({ type: "assistant", message: { content: [{ type: "text", text: "sí" }] } })].join("\n");
    let connected: unknown = null;
    setChatEnvironment({ ensureConnected: async (remote) => void (connected = remote) });
    ensureChat("k", { agent: "claude", cwd: "/srv/p", remote: { target: "ana@h" }, here: true, resume: "ses-9" });
    await flush();
    expect(connected).toEqual({ target: "ana@h" });
    expect(calls.find((c) => c.cmd === "claude_transcript")!.args).toEqual({ cwd: "/", remote: null, sessionId: "ses-9" });
    expect(state("k")).toMatchObject({ replayed: true });
    expect(kinds("k")).toEqual(["user", "assistant"]);
  });

  it("a resume id that is not a plain id is refused", async () => {
    ensureChat("k", { agent: "claude", cwd: "/p", resume: "x; rm -rf ~" });
    await flush();
    expect(calls.some((c) => c.cmd === "chat_start")).toBe(false);
    expect(state("k").status).toBe("exited");
    expect(state("k").items[0]).toMatchObject({ kind: "error" });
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

  it("a restored chat whose agent is missing: the retry's error replaces the first", async () => {
    const missing = "No se encontró `claude` en este equipo. Instálalo desde Ajustes → Agentes.";
    ensureChat("k", { agent: "claude", cwd: "/p" });
    await flush();
    startCall().fail(missing);
    await flush();
    expect(state("k").items).toMatchObject([{ kind: "error", text: missing }]);
    for (const [i, text] of ["hola", "otra vez"].entries()) {
      sendMessage("k", text);
      await flush();
      calls.filter((c) => c.cmd === "chat_start")[i + 1].fail(missing);
      await flush();
    }
    expect(state("k").items).toMatchObject([{ kind: "user", text: "hola" }, { kind: "user", text: "otra vez" }, { kind: "error", text: missing }]);
    // A different failure is a failure of its own.
    sendMessage("k", "tres");
    await flush();
    calls.filter((c) => c.cmd === "chat_start")[3].fail("Permission denied");
    await flush();
    expect(kinds("k")).toEqual(["user", "user", "error", "user", "error"]);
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
    expect(chatHandles.get("c")?.codex?.pending.size).toBe(0);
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
    const again = calls.filter((c) => c.cmd === "chat_start")[1];
    again.answer(8);
    await flush();
    line(again, { id: 1, result: {} });
    await flush();
    line(again, { id: 4, result: { thread: { id: "th-old", turns: [{ items: [{ type: "userMessage", id: "u", content: [{ text: "antes" }] }] }] } } });
    await flush();
    expect(kinds("c")).toEqual(["user", "user", "user"]);
  });
});

describe("tabs", () => {
  it("the file list is asked once per tab, failures held as an empty list; without a handle none is held", async () => {
    expect(await projectFileList("nadie")).toEqual([]);
    auto.project_files = () => {
      throw "sin conexión";
    };
    ensureChat("k", { agent: "claude", cwd: "/p", remote: { target: "h", port: 2222 } });
    setChatEnvironment({ ensureConnected: async () => null });
    expect(await projectFileList("k")).toEqual([]);
    expect(await projectFileList("k")).toEqual([]);
    expect(calls.filter((c) => c.cmd === "project_files").map((c) => c.args)).toEqual([{ cwd: "/p", remote: { target: "h", port: 2222 } }]);
  });

  it("a mode picked before the first message creates the chat state", () => {
    setChatMode("nuevo", "plan");
    expect(state("nuevo")).toMatchObject({ status: "starting", permissionMode: "plan" });
  });

  it("closing tabs removes their states in one replacement of the map", () => {
    ensureChat("a", { agent: "claude", cwd: "/p" });
    ensureChat("b", { agent: "claude", cwd: "/p" });
    let changes = 0;
    const off = chatStates.subscribe(() => changes++);
    disposeClosedChats(new Set(["b"]));
    off();
    expect(changes).toBe(1);
    expect(Object.keys(chatStates.getState())).toEqual(["b"]);
  });

  it("an agent that runs inside the page gets the tab's operations and its events", () => {
    const seen: string[] = [];
    let context: PageAgentContext | null = null;
    registerPageAgent("local", {
      start(ctx) {
        context = ctx;
        return {
          send: (t) => seen.push(`send ${t}`),
          answer: (id, d) => seen.push(`answer ${id} ${d}`),
          interrupt: () => seen.push("interrupt"),
          setMode: (m) => seen.push(`mode ${m}`),
          setModel: (m) => seen.push(`model ${m}`),
        };
      },
      reduce: (s, e) => (e.type === "agent/text" ? { ...s, items: [...s.items, { kind: "assistant", id: "r1", text: String(e.delta), streaming: true }] } : s),
    });
    ensureChat("l", { agent: "local", cwd: "/p", baseUrl: "http://127.0.0.1:11434" });
    context!.emit({ type: "local/session", sessionId: "loc-1" });
    sendMessage("l", "hola");
    context!.emit({ type: "agent/text", id: "r1", delta: "¡Hola!" });
    setChatMode("l", "auto");
    setChatModel("l", "qwen");
    interrupt("l");
    expect(seen).toEqual(["send hola", "mode auto", "model qwen", "interrupt"]);
    expect(state("l")).toMatchObject({ sessionId: "loc-1", status: "working", permissionMode: "auto", model: "qwen" });
    expect(kinds("l")).toEqual(["user", "assistant"]);
    expect(calls.some((c) => c.cmd === "chat_start")).toBe(false);
    disposeClosedChats(new Set());
    expect(seen[seen.length - 1]).toBe("interrupt");
    expect(context!.disposed()).toBe(true);
  });
});

describe("skills", () => {
  const noSkills = { section: async () => undefined, root: () => undefined, folders: () => [], commandFromText: (t: string) => t };

  it("the skills section is claude's system prompt; a skill command sends its prompt, a failed install an idle error", async () => {
    const imports: string[] = [];
    setChatEnvironment({
      skills: {
        ...noSkills,
        section: async () => "# Velto skills",
        command: (text) =>
          text.startsWith("/diagram")
            ? { prepare: async () => "Usa la skill «stack-diagram» para esta petición." }
            : text.startsWith("/roto")
              ? { prepare: () => Promise.reject("No se pudo preparar la skill: sin espacio") }
              : null,
        importAfterTurn: async (cwd) => {
          imports.push(cwd);
          return { imported: [{ id: "informe", command: "report" }, { id: "otra" }], rejected: [["mala", "sin SKILL.md"]] };
        },
      },
    });
    ensureChat("k", { agent: "claude", cwd: "/p" });
    await flush();
    expect(startCall().args.options).toEqual({ agent: "claude", cwd: "/p", systemPrompt: "# Velto skills" });
    startCall().answer(1);
    sendMessage("k", "/diagram el stack");
    await flush();
    expect(sent()).toEqual(['{"type":"user","message":{"role":"user","content":"Usa la skill «stack-diagram» para esta petición."}}']);
    expect(state("k").items).toMatchObject([{ kind: "user", text: "/diagram el stack" }]);
    line(startCall(), { type: "result", total_cost_usd: 0, duration_ms: 1 });
    await flush();
    expect(imports).toEqual(["/p"]);
    expect(state("k").items.slice(2).map((i) => (i as { text?: string }).text)).toEqual([
      "Nueva skill disponible: /report",
      "Nueva skill disponible: /otra",
      "No se pudo guardar la skill «mala»: sin SKILL.md",
    ]);
    sendMessage("k", "/roto");
    await flush();
    expect(state("k").status).toBe("idle");
    expect(state("k").items.filter((i) => i.kind === "error")).toMatchObject([{ text: "No se pudo preparar la skill: sin espacio" }]);
    expect(sent()).toHaveLength(1);
  });
});
