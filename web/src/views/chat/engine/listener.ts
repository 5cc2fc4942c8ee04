// The page root's side of the chats: the engine's environment and agents
// from the services record, the chat-exit events, the chat-change
// listener (unread marks, conversation ids, the chats list) and the dropping
// of chats whose tabs were closed.
import { listen } from "../../../lib/shell";
import type { ChatExit } from "../../../lib/commands";
import type { Workspace } from "../../../state/workspace";
import type { ConversationIds } from "../../../state/conversations";
import type { ChatRecord } from "../../../state/records";
import type { Services } from "../../../ui/services";
import { disposeClosedChats, onChatExit } from "./controller";
import { installAgents } from "./agents";
import { setChatEnvironment } from "./environment";
import type { ChatState } from "./types";

const TITLE_CHARS = 80;

const userCount = (s: ChatState) => s.items.reduce((n, i) => (i.kind === "user" ? n + 1 : n), 0);

/** The first characters of a text, counted in code points. */
export function cutTitle(text: string, max = TITLE_CHARS): string {
  const chars = Array.from(text);
  return chars.length <= max ? text : chars.slice(0, max).join("");
}

/** What one change of a chat state means for the workspace. */
export function onChatChange(ws: Workspace, conversations: ConversationIds, key: string, next: ChatState, prev: ChatState): void {
  const last = next.items[next.items.length - 1];
  if (last && last.kind === "result" && last !== prev.items[prev.items.length - 1]) ws.getState().markUnread(key);
  if (next.sessionId === undefined) return;
  conversations.set(key, next.sessionId);
  if (next.sessionId === prev.sessionId && userCount(next) === userCount(prev)) return;
  const s = ws.getState();
  const session = s.sessions.find((x) => x.key === key);
  const first = next.items.find((i) => i.kind === "user");
  if (!session || !first || first.kind !== "user") return;
  const record: ChatRecord = {
    sessionId: next.sessionId,
    projectId: session.projectId,
    title: cutTitle(first.text),
    updatedAt: Date.now(),
  };
  if (session.agent !== undefined) record.agent = session.agent;
  if (session.here !== undefined) record.here = session.here;
  s.recordChat(record);
}

/** Installs the chat engine in the page; answers the function that removes it. */
export function installChatEngine(services: Services): () => void {
  const { workspace: ws, conversations, chat } = services;
  setChatEnvironment({
    ensureConnected: chat.ensureConnected,
    skills: chat.skills,
    onChange: (key, next, prev) => onChatChange(ws, conversations, key, next, prev),
  });
  let live = true;
  const offAgents = installAgents(chat.agents);
  let offExit: (() => void) | null = null;
  listen<ChatExit>("chat-exit", (e) => {
    const p = e.payload;
    if (p && typeof p.id === "number") onChatExit(p.id, typeof p.code === "number" ? p.code : null, typeof p.stderr === "string" ? p.stderr : "", p.outputClosed === true);
  }).then((off) => (live ? (offExit = off) : off()));
  const offSessions = ws.subscribe((s, prev) => {
    if (s.sessions === prev.sessions) return;
    const open = new Set(s.sessions.map((x) => x.key));
    disposeClosedChats(open);
    for (const key of Object.keys(conversations.snapshot())) if (!open.has(key)) conversations.set(key, undefined);
  });
  return () => {
    live = false;
    offExit?.();
    offSessions();
    setChatEnvironment(null);
    offAgents();
  };
}
