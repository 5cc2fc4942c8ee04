import { afterEach, describe, expect, it } from "vitest";
import { createWorkspace } from "../../../state/workspace";
import { tabKinds } from "../../../app/tabs";
import { ConversationIds } from "../../../state/conversations";
import { FakeShell } from "../../../state/fakes";
import type { Services } from "../../../ui/services";
import type { ChatServices } from "../services";
import { applyChatEvent, disposeClosedChats } from "./controller";
import { chatEnvironment, setChatEnvironment, skillsHook } from "./environment";
import { cutTitle, installChatEngine, onChatChange } from "./listener";
import { defaultAgentId, engineAgent } from "./agents";
import { codexAgent } from "../agents/codex";
import type { SkillsHook } from "./skills";
import { initialChatState } from "./store";
import type { ChatItem, ChatState } from "./types";

const user = (id: string, text: string): ChatItem => ({ kind: "user", id, text });
const result: ChatItem = { kind: "result", id: "r", costUsd: 0, durationMs: 1, isError: false, subtype: "success" };
const chat = (fields: Partial<ChatState>): ChatState => ({ ...initialChatState(), ...fields });

async function setup() {
  const ws = createWorkspace(new FakeShell(), tabKinds, "dark");
  await ws.getState().init();
  ws.getState().addProject("/p", "local");
  const project = ws.getState().projects[0];
  ws.getState().openProject(project, { kind: "chat", agent: "codex" });
  ws.getState().openProject(project, { kind: "terminal" });
  const key = ws.getState().sessions[0].key;
  return { ws, key, project, conversations: new ConversationIds() };
}

describe("the chat-change listener", () => {
  it("records a chat once it has a session and a user message, and again when user messages change, keeping its title", async () => {
    const { ws, key, project, conversations } = await setup();
    const change = (prev: ChatState, next: ChatState) => onChatChange(ws, conversations, key, next, prev);
    const a = chat({ items: [user("u1", "x".repeat(90))] });
    change(initialChatState(), a);
    expect(ws.getState().chats).toEqual([]);
    const b = { ...a, sessionId: "th-1" };
    change(a, b);
    expect(ws.getState().chats).toMatchObject([{ sessionId: "th-1", projectId: project.id, title: "x".repeat(80), agent: "codex" }]);
    expect(conversations.get(key)).toBe("th-1");
    const c = { ...b, items: [...b.items, { kind: "notice", id: "n", text: "" } as ChatItem] };
    const before = ws.getState().chats;
    change(b, c);
    expect(ws.getState().chats).toBe(before);
    change(c, { ...c, items: [...c.items, user("u2", "otra")] });
    expect(ws.getState().chats).toHaveLength(1);
    expect(ws.getState().chats[0].title).toBe("x".repeat(80));
  });

  it("a new turn result marks a hidden tab unread, once", async () => {
    const { ws, key, conversations } = await setup();
    const prev = chat({ items: [user("u", "hola")] });
    const next = { ...prev, items: [...prev.items, result] };
    onChatChange(ws, conversations, key, next, prev);
    expect(ws.getState().unread).toEqual([key]);
    ws.setState({ unread: [] });
    onChatChange(ws, conversations, key, { ...next }, next);
    expect(ws.getState().unread).toEqual([]);
  });

  it.each([
    ["corto", "corto"],
    ["😀".repeat(81), "😀".repeat(80)],
  ])("the title of %s", (text, want) => expect(cutTitle(text)).toBe(want));
});

describe("installing the chat engine", () => {
  afterEach(() => {
    disposeClosedChats(new Set());
    setChatEnvironment(null);
  });

  it("hands the engine the services' agents, skills and connection step and the workspace's listener, and takes them back", async () => {
    const { ws, key, conversations } = await setup();
    const skills: SkillsHook = { ...skillsHook(), commandFromText: (text) => "/" + text };
    const ensureConnected = async () => null;
    // A services record of fakes: the engine reads only its own pieces.
    const services = { workspace: ws, conversations, chat: { agents: [codexAgent], skills, ensureConnected } as Partial<ChatServices> } as unknown as Services;
    const remove = installChatEngine(services);
    expect(engineAgent("codex")).toBe(codexAgent);
    expect(engineAgent(defaultAgentId())).toBe(codexAgent);
    expect(skillsHook().commandFromText("informe")).toBe("/informe");
    expect(chatEnvironment().ensureConnected).toBe(ensureConnected);
    applyChatEvent(key, { type: "local/session", sessionId: "th-9" });
    expect(conversations.get(key)).toBe("th-9");
    remove();
    expect(engineAgent("codex")).toBeUndefined();
    expect(skillsHook().commandFromText("informe")).toBe("informe");
    applyChatEvent(key, { type: "local/session", sessionId: "th-10" });
    expect(conversations.get(key)).toBe("th-9");
  });
});
