// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  STOP_ANSWER_MS,
  disposeClosedChats,
  endSession,
  ensureChat,
  interrupt,
  onChatExit,
  projectFileList,
  sendMessage,
  setChatMode,
  setChatModel,
} from "./controller";
import { chatStates, planLimits } from "./store";
import { setChatEnvironment } from "./environment";
import { installAgents } from "./agents";
import { isLocalEvent, reduceCommon } from "./reducer";
import type { AgentChatContext } from "./types";
import { claudeAgent } from "../agents/claude";
import { codexAgent } from "../agents/codex";
import { localAgent } from "../agents/local";
import { core, flush, installFakeCore, kinds, line, sent, startCall, state } from "../testing/fake-core";

beforeEach(() => {
  installFakeCore();
  installAgents([claudeAgent, codexAgent, localAgent]);
});

afterEach(() => {
  disposeClosedChats(new Set());
  setChatEnvironment(null);
  planLimits.setState({ claude: undefined, codex: undefined });
});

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
    expect(core.calls.filter((c) => c.cmd === "chat_send").map((c) => c.args.id)).toEqual([4, 4]);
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
    expect(core.calls.filter((c) => c.cmd === "chat_stop").map((c) => c.args.id)).toEqual([9]);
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
    const restart = core.calls.filter((c) => c.cmd === "chat_start")[1];
    expect(restart.args.options).toEqual({ agent: "claude", cwd: "/p", resume: "ses-1", permissionMode: "acceptEdits" });
    // The transcript is not read again: the chat shows it already.
    expect(core.calls.some((c) => c.cmd === "claude_transcript")).toBe(false);
    expect(kinds("k")).toEqual(["user", "result", "user"]);
    expect(state("k").processCost).toBe(0);
    restart.fail("No se encontró `claude` en este equipo. Instálalo desde Ajustes → Agentes.");
    await flush();
    expect(state("k").status).toBe("exited");
    expect(state("k").items[3]).toMatchObject({ kind: "error", text: "No se encontró `claude` en este equipo. Instálalo desde Ajustes → Agentes." });
  });

  it("a resume id that is not a plain id is refused", async () => {
    ensureChat("k", { agent: "claude", cwd: "/p", resume: "x; rm -rf ~" });
    await flush();
    expect(core.calls.some((c) => c.cmd === "chat_start")).toBe(false);
    expect(state("k").status).toBe("exited");
    expect(state("k").items[0]).toMatchObject({ kind: "error" });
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
      core.calls.filter((c) => c.cmd === "chat_start")[i + 1].fail(missing);
      await flush();
    }
    expect(state("k").items).toMatchObject([{ kind: "user", text: "hola" }, { kind: "user", text: "otra vez" }, { kind: "error", text: missing }]);
    // A different failure is a failure of its own.
    sendMessage("k", "tres");
    await flush();
    core.calls.filter((c) => c.cmd === "chat_start")[3].fail("Permission denied");
    await flush();
    expect(kinds("k")).toEqual(["user", "user", "error", "user", "error"]);
  });

});

describe("an interrupt without an answer", () => {
  /** A claude chat with its process started (id 3) and a turn running. */
  async function working(key: string) {
    ensureChat(key, { agent: "claude", cwd: "/p" });
    await flush();
    startCall().answer(3);
    await flush();
    line(startCall(), { type: "system", subtype: "init", session_id: "ses-9", model: "m" });
    sendMessage(key, "hola");
    expect(state(key).status).toBe("working");
  }
  const stops = () => core.calls.filter((c) => c.cmd === "chat_stop").map((c) => c.args.id);

  it("is told after a while; ending the session stops the process and the next message resumes it", async () => {
    await working("k");
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      interrupt("k");
      interrupt("k");
      vi.advanceTimersByTime(STOP_ANSWER_MS - 1);
      expect(state("k").stopUnanswered).toBeUndefined();
      vi.advanceTimersByTime(1);
      expect(state("k").stopUnanswered).toBe(true);
    } finally {
      vi.useRealTimers();
    }
    endSession("k");
    expect(stops()).toEqual([3]);
    onChatExit(3, null, "");
    expect(state("k").status).toBe("exited");
    expect(state("k").stopUnanswered).toBeUndefined();
    sendMessage("k", "sigue");
    await flush();
    expect(core.calls.filter((c) => c.cmd === "chat_start")[1].args.options).toMatchObject({ resume: "ses-9" });
  });

  it("is not told when the agent answers in time, nor for a later turn", async () => {
    await working("k");
    // The clock too: a turn is known by the millisecond it started, and the next one
    // starts a moment later, however fast or slow the machine runs the lines between.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    try {
      interrupt("k");
      line(startCall(), { type: "result", subtype: "error_during_execution", is_error: true, total_cost_usd: 0, duration_ms: 5 });
      expect(state("k").status).toBe("idle");
      vi.advanceTimersByTime(1);
      sendMessage("k", "otra");
      vi.advanceTimersByTime(STOP_ANSWER_MS);
      expect(state("k").status).toBe("working");
      expect(state("k").stopUnanswered).toBeUndefined();
    } finally {
      vi.useRealTimers();
    }
  });

  it("ending a session whose start has not answered drops it, and stops the process it then reports", async () => {
    ensureChat("k", { agent: "codex", cwd: "/p" });
    sendMessage("k", "hola");
    await flush();
    endSession("k");
    expect(state("k").status).toBe("exited");
    startCall().answer(8);
    await flush();
    expect(stops()).toEqual([8]);
    expect(state("k").items.map((i) => i.kind)).toEqual(["user"]);
  });
});

describe("tabs", () => {
  it("the file list is asked once per tab, failures held as an empty list; without a handle none is held", async () => {
    expect(await projectFileList("nadie")).toEqual([]);
    core.auto.project_files = () => {
      throw "sin conexión";
    };
    ensureChat("k", { agent: "claude", cwd: "/p", remote: { target: "h", port: 2222 } });
    setChatEnvironment({ ensureConnected: async () => null });
    expect(await projectFileList("k")).toEqual([]);
    expect(await projectFileList("k")).toEqual([]);
    expect(core.calls.filter((c) => c.cmd === "project_files").map((c) => c.args)).toEqual([{ cwd: "/p", remote: { target: "h", port: 2222 } }]);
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
    let context: AgentChatContext | null = null;
    installAgents([
      {
        id: "local",
        start(ctx) {
          context = ctx;
          return {
            send: (t) => seen.push(`send ${t}`),
            answer: (card, d) => seen.push(`answer ${card.id} ${d}`),
            interrupt: () => seen.push("interrupt"),
            setMode: (m) => seen.push(`mode ${m}`),
            setModel: (m) => seen.push(`model ${m}`),
          };
        },
        // The page's own events go to the common reducer, as every agent's reducer does.
        reduce: (s, e) =>
          isLocalEvent(e) ? reduceCommon(s, e) : e.type === "agent/text" ? { ...s, items: [...s.items, { kind: "assistant", id: "r1", text: String(e.delta), streaming: true }] } : s,
      },
    ]);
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
    expect(core.calls.some((c) => c.cmd === "chat_start")).toBe(false);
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
