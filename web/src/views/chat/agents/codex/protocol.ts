// codex's app-server protocol (JSON-RPC 2.0, one object per line): the
// messages the page writes, the mode policies, and the reducer that reads the
// server's notifications and requests into a chat state.
import { addCall, closeTurn, nextItemId, replaceItem } from "../../engine/items";
import { isLocalEvent, reduceCommon, timingAfterTurn } from "../../engine/reducer";
import { changeHunks } from "./hunks";
import { isObject, list, num, obj, str, type Json } from "../../engine/json";
import type { ChatEvent, ChatItem, ChatState, Decision, Hunk, PermissionItem, ToolCall, ToolStatus } from "../../engine/types";

export const CLIENT_INFO = { name: "velto", title: "Velto", version: "0.1.0" };
export const UNSUPPORTED = "Velto no admite esta petición todavía";
export const COMPACTED = "Codex compactó la conversación para liberar contexto.";
export const CODEX_ENDED = "Codex terminó";
export const CHAT_CLOSED = "chat cerrado";

export const APPROVAL_METHODS = new Set([
  "item/commandExecution/requestApproval",
  "item/fileChange/requestApproval",
  "execCommandApproval",
  "applyPatchApproval",
]);

// Messages, keys in this order.

export function request(id: number, method: string, params: unknown): Json {
  return { jsonrpc: "2.0", id, method, params };
}

export function notification(method: string): Json {
  return { jsonrpc: "2.0", method };
}

export function resultReply(id: unknown, result: unknown): Json {
  return { jsonrpc: "2.0", id, result };
}

export function errorReply(id: unknown): Json {
  return { jsonrpc: "2.0", id, error: { code: -32601, message: UNSUPPORTED } };
}

export const DECISIONS: Record<Decision, string> = { allow: "accept", always: "acceptForSession", deny: "decline" };

// Modes.

export interface Policies {
  approvalPolicy: string;
  /** For thread start and resume. */
  sandbox: string;
  /** For turn start. */
  sandboxPolicy: Json;
}

export function policies(mode: string, writableRoots: string[]): Policies {
  const workspace = {
    type: "workspaceWrite",
    writableRoots,
    networkAccess: false,
    excludeTmpdirEnvVar: false,
    excludeSlashTmp: false,
  };
  if (mode === "plan") return { approvalPolicy: "on-request", sandbox: "read-only", sandboxPolicy: { type: "readOnly", networkAccess: false } };
  if (mode === "auto") return { approvalPolicy: "never", sandbox: "workspace-write", sandboxPolicy: workspace };
  return { approvalPolicy: "on-request", sandbox: "workspace-write", sandboxPolicy: workspace };
}

/** The params of thread/start (or, with a thread id first, thread/resume). */
export function threadParams(cwd: string, mode: string, model: string | undefined, instructions: string | undefined, resume?: string): Json {
  const p = policies(mode, []);
  const params: Json = {};
  if (resume !== undefined) params.threadId = resume;
  params.cwd = cwd;
  params.approvalPolicy = p.approvalPolicy;
  params.sandbox = p.sandbox;
  if (model) params.model = model;
  if (instructions) params.developerInstructions = instructions;
  return params;
}

export function turnParams(threadId: string, text: string, mode: string, model: string | undefined, writableRoots: string[]): Json {
  const p = policies(mode, writableRoots);
  const params: Json = {
    threadId,
    input: [{ type: "text", text, text_elements: [] }],
    approvalPolicy: p.approvalPolicy,
    sandboxPolicy: p.sandboxPolicy,
  };
  if (model) params.model = model;
  return params;
}

// The reducer.

export function statusOf(status: unknown, exitCode?: unknown): ToolStatus {
  if (status === "inProgress") return "running";
  if (status === "declined") return "denied";
  if (status === "failed" || (typeof exitCode === "number" && exitCode !== 0)) return "error";
  return "ok";
}

/** Existing calls take every new field and keep their result when the new one has none. */
const mergeCall = (old: ToolCall, next: ToolCall): ToolCall => ({ ...old, ...next, result: next.result ?? old.result });

/** The calls a tool item stands for, or null for items that are not tools. */
export function callsOfItem(item: Json): ToolCall[] | null {
  const id = str(item.id);
  if (id === undefined) return null;
  switch (item.type) {
    case "commandExecution": {
      const call: ToolCall = { id, name: "Bash", input: { command: item.command }, status: statusOf(item.status, item.exitCode) };
      if (typeof item.aggregatedOutput === "string") call.result = item.aggregatedOutput;
      return [call];
    }
    case "fileChange":
      return list(item.changes).map((raw, index) => {
        const change = obj(raw);
        const kind = str(obj(change.kind).type);
        const path = str(change.path) ?? "";
        const call: ToolCall = {
          id: index === 0 ? id : `${id}:${index}`,
          name: kind === "add" ? "Write" : "Edit",
          input: { file_path: path },
          status: statusOf(item.status),
          filePath: path,
        };
        if (typeof change.diff === "string") call.patch = changeHunks(change.diff, kind);
        return call;
      });
    case "mcpToolCall": {
      const error = item.error;
      const call: ToolCall = {
        id,
        name: `mcp__${str(item.server) ?? ""}__${str(item.tool) ?? ""}`,
        input: isObject(item.arguments) ? item.arguments : {},
        status: isObject(error) ? "error" : statusOf(item.status),
      };
      if (isObject(error)) call.result = str(error.message) ?? "";
      else if (item.result !== undefined && item.result !== null) call.result = JSON.stringify(item.result);
      return [call];
    }
    case "webSearch":
      return [{ id, name: "WebSearch", input: { query: item.query }, status: "ok" }];
  }
  return null;
}

/** Sets the text of the message-like item with this id, creating it when missing. */
function setItemText(state: ChatState, kind: "assistant" | "thinking", id: string, text: string, streaming: boolean): ChatState {
  const index = indexOfItem(state.items, id);
  if (index < 0) return { ...state, items: [...state.items, { kind, id, text, streaming }] };
  const item = state.items[index];
  if (item.kind !== kind) return state;
  if (item.text === text && item.streaming === streaming) return state;
  return { ...state, items: replaceItem(state.items, index, { ...item, text, streaming }) };
}

/** Appends a streamed piece to the item with this id (created streaming when missing). */
function appendToItem(state: ChatState, kind: "assistant" | "thinking", id: string, delta: string): ChatState {
  const index = indexOfItem(state.items, id);
  if (index < 0) return { ...state, items: [...state.items, { kind, id, text: delta, streaming: true }] };
  const item = state.items[index];
  if (item.kind !== kind) return state;
  return { ...state, items: replaceItem(state.items, index, { ...item, text: item.text + delta, streaming: true }) };
}

/** The index of the item with this id, looked for from the newest. */
function indexOfItem(items: readonly ChatItem[], id: string): number {
  for (let i = items.length - 1; i >= 0; i--) if (items[i].id === id) return i;
  return -1;
}

/** The item rule: one reported item (started or completed, live or replayed) into the chat state. */
export function applyItem(state: ChatState, item: Json, completed: boolean, replay: boolean): ChatState {
  const calls = callsOfItem(item);
  if (calls) {
    let items = state.items;
    for (const call of calls) items = addCall(items, call, mergeCall);
    return items === state.items ? state : { ...state, items };
  }
  const id = str(item.id);
  if (id === undefined) return state;
  switch (item.type) {
    case "agentMessage":
      return setItemText(state, "assistant", id, str(item.text) ?? "", !completed);
    case "reasoning": {
      const summary = list(item.summary).filter((t): t is string => typeof t === "string");
      const content = list(item.content).filter((t): t is string => typeof t === "string");
      const text = (summary.length ? summary : content).join("\n\n");
      if (!text && completed) return state;
      return setItemText(state, "thinking", id, text, !completed);
    }
    case "userMessage": {
      if (!replay) return state;
      const text = list(item.content)
        .map((p) => (isObject(p) && typeof p.text === "string" ? p.text : ""))
        .join("");
      return { ...state, items: [...state.items, { kind: "user", id, text }] };
    }
    case "contextCompaction":
      if (!completed) return state;
      return { ...state, items: [...state.items, { kind: "notice", id, text: COMPACTED }] };
  }
  return state;
}

/** The items of a resumed thread's earlier turns; user texts pass through `userText`. */
export function itemsFromTurns(turns: unknown, userText: (text: string) => string = (t) => t): ChatItem[] {
  let state: ChatState = { status: "idle", items: [], slashCommands: [], processCost: 0, timing: { busyMs: 0, turns: 0 } };
  for (const turn of list(turns)) {
    for (const item of list(obj(turn).items)) {
      if (isObject(item)) state = applyItem(state, item, true, true);
    }
  }
  return state.items.map((i) => (i.kind === "user" ? { ...i, text: userText(i.text) } : i));
}

function findToolCall(items: readonly ChatItem[], id: string): ToolCall | undefined {
  for (let i = items.length - 1; i >= 0; i--) {
    const item = items[i];
    if (item.kind === "tools") {
      const call = item.calls.find((c) => c.id === id);
      if (call) return call;
    }
  }
  return undefined;
}

/** A permission card from one of the approval requests. */
export function approvalCard(state: ChatState, id: unknown, method: string, params: Json): ChatState {
  const callId = String(params.itemId ?? params.callId ?? id);
  const fileChange = method.includes("fileChange") || method === "applyPatchApproval";
  const existing = findToolCall(state.items, callId);
  const command = Array.isArray(params.command)
    ? params.command.join(" ")
    : (params.command ?? (existing ? existing.input.command : undefined) ?? "");
  const card: PermissionItem = {
    kind: "permission",
    id: String(id),
    toolUseId: callId,
    toolName: fileChange ? (existing?.name ?? "Edit") : "Bash",
    input: fileChange ? { file_path: existing?.filePath ?? "" } : { command },
    suggestions: [{ type: "session" }],
  };
  if (fileChange && existing?.patch) card.patch = existing.patch as Hunk[];
  if (typeof params.reason === "string") card.description = params.reason;
  let items = state.items;
  if (existing) items = addCall(items, { ...existing, status: "awaiting" }, (_old, next) => next);
  return { ...state, items: [...items, card], status: "awaiting" };
}

function turnEnd(state: ChatState, turn: Json): ChatState {
  let items = closeTurn(state.items);
  const message = str(obj(turn.error).message);
  if (message && !items.some((i) => i.kind === "error" && i.text === message)) {
    items = [...items, { kind: "error", id: nextItemId("error"), text: message }];
  }
  const duration =
    num(turn.durationMs) ?? (state.timing.turnStartedAt !== undefined ? Math.max(0, Date.now() - state.timing.turnStartedAt) : 0);
  const status = str(turn.status) ?? "";
  items = [
    ...items,
    {
      kind: "result",
      id: nextItemId("result"),
      costUsd: 0,
      durationMs: duration,
      isError: status === "failed",
      subtype: status === "interrupted" ? "error_during_execution" : status,
    },
  ];
  return { ...state, items, status: "idle", timing: timingAfterTurn(state.timing, duration) };
}

/**
 * The text of an error codex tries again after: its message and, when it
 * gives them, the details of what failed ("Reconnecting... 2/5 (stream
 * disconnected before completion: …)").
 */
export function retryText(error: Json): string {
  const message = (str(error.message) ?? "").trim();
  const details = (str(error.additionalDetails) ?? "").trim();
  if (!details || details === message) return message;
  return message ? `${message} (${details})` : details;
}

/** What codex reports of a turn's headway: a retrying error before it is over. */
const HEADWAY = /^(item\/|turn\/completed$)/;

/** codex's reducer: server requests and notifications, and the page's own events. */
export function reduceCodex(state: ChatState, event: ChatEvent): ChatState {
  if (isLocalEvent(event)) return reduceCommon(state, event);
  const line = event as Json;
  const method = str(line.method);
  if (method === undefined) return state;
  const next = reduceLine(state, line, method);
  if (next.retrying === undefined || !(HEADWAY.test(method) || (line.id !== undefined && line.id !== null && APPROVAL_METHODS.has(method)))) return next;
  const { retrying: _past, ...rest } = next;
  return rest;
}

function reduceLine(state: ChatState, line: Json, method: string): ChatState {
  const params = obj(line.params);
  if (line.id !== undefined && line.id !== null) {
    return APPROVAL_METHODS.has(method) ? approvalCard(state, line.id, method, params) : state;
  }
  switch (method) {
    case "turn/started":
      return state.status === "awaiting" || state.status === "working" ? state : { ...state, status: "working" };
    case "item/started":
      return isObject(params.item) ? applyItem(state, params.item, false, false) : state;
    case "item/completed":
      return isObject(params.item) ? applyItem(state, params.item, true, false) : state;
    case "item/agentMessage/delta": {
      const id = str(params.itemId);
      return id !== undefined && typeof params.delta === "string" ? appendToItem(state, "assistant", id, params.delta) : state;
    }
    case "item/reasoning/summaryTextDelta":
    case "item/reasoning/textDelta": {
      const id = str(params.itemId);
      return id !== undefined && typeof params.delta === "string" ? appendToItem(state, "thinking", id, params.delta) : state;
    }
    case "item/commandExecution/outputDelta": {
      const id = str(params.itemId);
      const delta = str(params.delta);
      if (id === undefined || delta === undefined || !findToolCall(state.items, id)) return state;
      return {
        ...state,
        items: addCall(state.items, { id } as ToolCall, (old) => ({ ...old, result: (old.result ?? "") + delta })),
      };
    }
    case "thread/tokenUsage/updated": {
      const usage = obj(params.tokenUsage);
      const used = num(obj(usage.last).totalTokens);
      if (used === undefined) return state;
      const window = num(usage.modelContextWindow) ?? state.context?.window;
      return { ...state, context: window !== undefined ? { used, window } : { used } };
    }
    case "error": {
      // One it tries again is the chat's status line until the turn makes headway.
      if (params.willRetry === true) {
        const text = retryText(obj(params.error));
        return !text || text === state.retrying ? state : { ...state, retrying: text };
      }
      // One it gives up on is shown as an error, in place of its retries.
      const { retrying: _given_up, ...rest } = state;
      const message = str(obj(params.error).message) ?? "";
      return { ...rest, items: [...state.items, { kind: "error", id: nextItemId("error"), text: message }] };
    }
    case "turn/completed":
      return turnEnd(state, obj(params.turn));
  }
  return state;
}
