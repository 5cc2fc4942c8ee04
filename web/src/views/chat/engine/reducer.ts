// The common reducer: the page's own chat events ("local/...") applied to a
// chat state. Every agent's reducer hands these events here.
import { closeTurn, findCall, nextItemId, updateCall } from "./items";
import { defaultAgentId, engineAgent } from "./agents";
import type { ChatEvent, ChatItem, ChatState, ChatTiming, LocalEvent, PermissionItem, QuestionItem } from "./types";

export function isLocalEvent(event: ChatEvent): event is LocalEvent {
  return typeof event.type === "string" && event.type.startsWith("local/");
}

/** The name of an agent in the exit text: its own, else the default agent's. */
function agentTitle(agent: string | undefined): string {
  return engineAgent(agent)?.exitName ?? engineAgent(defaultAgentId())?.exitName ?? "";
}

/** A chat's turn times once a turn of `durationMs` has ended: the turn counted, its start cleared. */
export function timingAfterTurn(timing: ChatTiming, durationMs: number): ChatTiming {
  const { turnStartedAt: _ended, ...rest } = timing;
  return { ...rest, busyMs: rest.busyMs + durationMs, turns: rest.turns + 1, lastTurnMs: durationMs };
}

/** True while some permission card lacks a decision or some question card lacks answers. */
export function hasOpenCard(items: readonly ChatItem[]): boolean {
  return items.some((i) => (i.kind === "permission" && i.decision === undefined) || (i.kind === "question" && i.answers === undefined));
}

/**
 * The card with this id when it can still be answered: not answered yet,
 * in a turn that has not ended (no result after it) of a chat that runs.
 */
export function openCard(state: ChatState, id: string): PermissionItem | QuestionItem | null {
  if (state.status === "exited") return null;
  for (let i = state.items.length - 1; i >= 0; i--) {
    const item = state.items[i];
    if (item.kind === "result") return null;
    if (item.id !== id) continue;
    if (item.kind === "permission") return item.decision === undefined ? item : null;
    if (item.kind === "question") return item.answers === undefined ? item : null;
    return null;
  }
  return null;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/**
 * The items without an earlier error of the same text that only user messages
 * follow: a restart that fails as the last one did shows the error once, after
 * the messages that tried again.
 */
function withoutRepeatedError(items: ChatItem[], message: string): ChatItem[] {
  let i = items.length - 1;
  while (i >= 0 && items[i].kind === "user") i--;
  const before = items[i];
  return before && before.kind === "error" && before.text === message ? [...items.slice(0, i), ...items.slice(i + 1)] : items;
}

export function reduceCommon(state: ChatState, event: LocalEvent): ChatState {
  switch (event.type) {
    case "local/user": {
      const at = typeof event.at === "number" ? event.at : Date.now();
      return {
        ...state,
        status: "working",
        items: [...state.items, { kind: "user", id: nextItemId("user"), text: text(event.text) }],
        timing: { ...state.timing, startedAt: state.timing.startedAt ?? at, turnStartedAt: at },
      };
    }
    case "local/answered": {
      const card = openCard(state, event.requestId);
      if (!card) return state;
      const index = state.items.indexOf(card);
      const answered: ChatItem =
        card.kind === "permission" ? { ...card, decision: event.decision } : { ...card, answers: event.answers ?? {} };
      let items = state.items.slice();
      items[index] = answered;
      if (findCall(items, card.toolUseId)) {
        const status = event.decision === "deny" ? "denied" : "running";
        items = updateCall(items, card.toolUseId, (c) => (c.status === status ? c : { ...c, status }));
      }
      // Answering only moves a chat out of awaiting.
      const status = state.status === "awaiting" && !hasOpenCard(items) ? "working" : state.status;
      return { ...state, items, status };
    }
    case "local/exit": {
      let items = state.items;
      const code = event.code;
      if (code !== 0 && code !== null && code !== undefined) {
        const message = text(event.stderr).trim() || `${agentTitle(event.agent)} terminó con código ${code}`;
        items = [...withoutRepeatedError(items, message), { kind: "error", id: nextItemId("error"), text: message }];
      }
      // Its output ended while it still ran: it could answer nothing more, and the core ended it.
      if (event.outputClosed) items = [...items, { kind: "notice", id: nextItemId("notice"), text: `${agentTitle(event.agent)} dejó de responder: cerró su salida sin terminar, y Velto cerró su proceso.` }];
      // Nothing streams or runs in a chat whose agent has ended.
      items = closeTurn(items);
      const { turnStartedAt: _dropped, ...timing } = state.timing;
      return { ...state, items, status: "exited", timing };
    }
    case "local/error": {
      const items: ChatItem[] = [...state.items, { kind: "error", id: nextItemId("error"), text: text(event.text) }];
      if (event.idle && state.status !== "exited") {
        const { turnStartedAt: _dropped, ...timing } = state.timing;
        return { ...state, items, status: "idle", timing };
      }
      return { ...state, items };
    }
    case "local/notice":
      return { ...state, items: [...state.items, { kind: "notice", id: nextItemId("notice"), text: text(event.text) }] };
    case "local/mode":
      return state.permissionMode === event.mode ? state : { ...state, permissionMode: event.mode };
    case "local/model":
      return state.model === event.model ? state : { ...state, model: event.model };
    case "local/session": {
      const next: ChatState = { ...state, sessionId: event.sessionId };
      if (typeof event.model === "string") next.model = event.model;
      if (typeof event.cwd === "string") next.cwd = event.cwd;
      if (Array.isArray(event.items) && event.items.length) {
        next.items = [...event.items, ...state.items];
        next.replayed = true;
      }
      if (state.status === "starting") next.status = "idle";
      return next;
    }
    case "local/history":
      if (!Array.isArray(event.items) || !event.items.length) return state;
      return { ...state, items: [...event.items, ...state.items], replayed: true };
    case "local/models":
      return Array.isArray(event.models) ? { ...state, models: event.models } : state;
    case "local/stop-unanswered":
      return isBusy(state.status) && !state.stopUnanswered ? { ...state, stopUnanswered: true } : state;
  }
  return state;
}

/** A turn runs: the agent works or waits for an answer. */
export const isBusy = (status: ChatState["status"]) => status === "working" || status === "awaiting";

/**
 * What is told only while a turn runs (a retrying error, an interrupt without
 * an answer) goes once the chat is no longer busy; the same state otherwise.
 */
export function withTurnNotes(state: ChatState): ChatState {
  if (isBusy(state.status) || (state.retrying === undefined && state.stopUnanswered === undefined)) return state;
  const { retrying: _retrying, stopUnanswered: _stop, ...rest } = state;
  return rest;
}

