// claude's stream-JSON lines: the reducer that reads them into a chat state,
// the messages the page writes back, here mode's tool names, and the
// rebuilding of a saved transcript.
import { addCall, closeTurn, nextItemId, replaceLast, updateCall, itemsToKeep } from "../../engine/items";
import { isLocalEvent, reduceCommon, timingAfterTurn } from "../../engine/reducer";
import { isObject, list, num, obj, str, type Json } from "../../engine/json";
import { skillsHook } from "../../engine/environment";
import type { ChatEvent, ChatItem, ChatState, Decision, PermissionItem, QuestionItem, ToolCall } from "../../engine/types";
import { initialChatState } from "../../engine/store";

export const HERE_PREFIX = "mcp__velto__";
export const DENY_TEXT = "El usuario rechazó esta acción.";

// Messages written to claude, keys in the order claude's protocol lists them.

export function userTurn(text: string): Json {
  return { type: "user", message: { role: "user", content: text } };
}

let controlCounter = 0;

/** A control request with the next page-wide id ("velto-1", "velto-2", ...). */
export function controlRequest(request: Json): Json {
  controlCounter += 1;
  return { type: "control_request", request_id: `velto-${controlCounter}`, request };
}

export function controlResponse(requestId: string, response: Json): Json {
  return { type: "control_response", response: { subtype: "success", request_id: requestId, response } };
}

/** The answer to a permission card. */
export function permissionAnswer(card: PermissionItem, decision: Decision, reason?: string): Json {
  if (decision === "deny") return { behavior: "deny", message: (reason ?? "").trim() || DENY_TEXT };
  const answer: Json = { behavior: "allow", updatedInput: card.input };
  if (decision === "always" && card.suggestions.length) answer.updatedPermissions = card.suggestions;
  return answer;
}

/**
 * The mode claude runs in once an "always" answer hands it these suggestions
 * (the last mode change among them, as the interface's key); undefined when
 * they change no mode.
 */
export function modeAfterAlways(suggestions: readonly unknown[]): string | undefined {
  let mode: string | undefined;
  for (const s of suggestions) {
    if (!isObject(s) || s.type !== "setMode" || typeof s.mode !== "string") continue;
    mode = s.mode === "default" ? "manual" : s.mode === "bypassPermissions" ? "auto" : s.mode;
  }
  return mode;
}

export function questionAnswer(card: QuestionItem, answers: Record<string, string>): Json {
  return { behavior: "allow", updatedInput: { ...card.input, answers } };
}

/** Here mode: the remote tool server's names lose their prefix. The same line when nothing is renamed. */
export function stripHerePrefix(line: Json): Json {
  const strip = (name: unknown) => (typeof name === "string" && name.startsWith(HERE_PREFIX) ? name.slice(HERE_PREFIX.length) : name);
  let out = line;
  const message = line.message;
  if (isObject(message) && Array.isArray(message.content)) {
    let changed = false;
    const content = message.content.map((part) => {
      if (isObject(part) && part.type === "tool_use" && strip(part.name) !== part.name) {
        changed = true;
        return { ...part, name: strip(part.name) };
      }
      return part;
    });
    if (changed) out = { ...out, message: { ...message, content } };
  }
  const event = line.event;
  if (isObject(event) && isObject(event.content_block) && event.content_block.type === "tool_use") {
    const block = event.content_block;
    if (strip(block.name) !== block.name) out = { ...out, event: { ...event, content_block: { ...block, name: strip(block.name) } } };
  }
  const request = line.request;
  if (line.type === "control_request" && isObject(request) && request.subtype === "can_use_tool" && strip(request.tool_name) !== request.tool_name) {
    out = { ...out, request: { ...request, tool_name: strip(request.tool_name) } };
  }
  return out;
}

/** Is this a line of a sub-agent's work? Permission requests never count as one. */
function fromSubAgent(line: Json): boolean {
  if (line.type === "control_request") return false;
  const parent = line.parent_tool_use_id;
  return typeof parent === "string" && parent !== "";
}

/** Appends a streaming piece to the last item of this kind, or starts one. */
function appendStreaming(state: ChatState, kind: "assistant" | "thinking", piece: string): ChatState {
  const last = state.items[state.items.length - 1];
  if (last && last.kind === kind && last.streaming) {
    return { ...state, items: replaceLast(state.items, { ...last, text: last.text + piece }) };
  }
  return { ...state, items: [...state.items, { kind, id: nextItemId(kind), text: piece, streaming: true }] };
}

/** The last item stops streaming (its text stays as streamed). */
function closeStreaming(items: ChatItem[]): ChatItem[] {
  const last = items[items.length - 1];
  if (last && (last.kind === "assistant" || last.kind === "thinking") && last.streaming) return replaceLast(items, { ...last, streaming: false });
  return items;
}

/** A finished part: it replaces the streaming item's text, or becomes an item of its own when not empty. */
function finishPart(items: ChatItem[], kind: "assistant" | "thinking", text: string): ChatItem[] {
  const last = items[items.length - 1];
  if (last && last.kind === kind && last.streaming) return replaceLast(items, { ...last, text, streaming: false });
  if (!text) return items;
  return [...items, { kind, id: nextItemId(kind), text, streaming: false }];
}

function resultText(content: unknown): string {
  if (typeof content === "string") return content;
  return list(content)
    .map((p) => (isObject(p) && typeof p.text === "string" ? p.text : null))
    .filter((t): t is string => t !== null)
    .join("\n");
}

function reduceStreamEvent(state: ChatState, event: Json): ChatState {
  if (event.type === "content_block_start") {
    const block = obj(event.content_block);
    if (block.type !== "tool_use") return state;
    const id = str(block.id);
    if (id === undefined) return state;
    return { ...state, items: addCall(state.items, { id, name: str(block.name) ?? "", input: {}, status: "running" }) };
  }
  if (event.type === "content_block_delta") {
    const delta = obj(event.delta);
    if (delta.type === "text_delta" && typeof delta.text === "string") return appendStreaming(state, "assistant", delta.text);
    if (delta.type === "thinking_delta" && typeof delta.thinking === "string") return appendStreaming(state, "thinking", delta.thinking);
  }
  return state;
}

/**
 * An assistant line. One that carries an `error` (claude's own failure, such
 * as a missing log-in, told as a synthetic message) shows its text as an error.
 */
function reduceAssistant(state: ChatState, message: Json, failed: boolean): ChatState {
  let items = state.items;
  for (const part of list(message.content)) {
    if (!isObject(part)) continue;
    if (part.type === "text" && failed) {
      const text = str(part.text) ?? "";
      if (text.trim()) items = [...closeStreaming(items), { kind: "error", id: nextItemId("error"), text }];
    } else if (part.type === "text") items = finishPart(items, "assistant", str(part.text) ?? "");
    else if (part.type === "thinking") items = finishPart(items, "thinking", str(part.thinking) ?? "");
    else if (part.type === "tool_use" && typeof part.id === "string") {
      const input = isObject(part.input) ? part.input : {};
      items = addCall(items, { id: part.id, name: str(part.name) ?? "", input, status: "running" });
    }
  }
  let next: ChatState = items === state.items ? state : { ...state, items };
  const usage = message.usage;
  if (isObject(usage)) {
    const used =
      (num(usage.input_tokens) ?? 0) +
      (num(usage.cache_read_input_tokens) ?? 0) +
      (num(usage.cache_creation_input_tokens) ?? 0) +
      (num(usage.output_tokens) ?? 0);
    if (next.context?.used !== used) {
      next = { ...next, context: next.context?.window !== undefined ? { used, window: next.context.window } : { used } };
    }
  }
  return next;
}

function reduceUser(state: ChatState, line: Json): ChatState {
  const content = obj(line.message).content;
  if (!Array.isArray(content)) return state;
  const extra = obj(line.tool_use_result);
  let items = state.items;
  for (const part of content) {
    if (!isObject(part)) continue;
    if (part.type === "tool_result" && typeof part.tool_use_id === "string") {
      items = updateCall(items, part.tool_use_id, (call) => {
        const next: ToolCall = {
          ...call,
          status: call.status === "denied" ? "denied" : part.is_error === true ? "error" : "ok",
          result: resultText(part.content),
        };
        if (Array.isArray(extra.structuredPatch)) next.patch = extra.structuredPatch as ToolCall["patch"];
        if (typeof extra.filePath === "string") next.filePath = extra.filePath;
        return next;
      });
    } else if (part.type === "text" && typeof part.text === "string" && part.text.startsWith("[Request interrupted")) {
      items = [...items, { kind: "notice", id: nextItemId("notice"), text: "Interrumpido" }];
    }
  }
  return items === state.items ? state : { ...state, items };
}

function reduceControlRequest(state: ChatState, line: Json): ChatState {
  const request = obj(line.request);
  if (request.subtype !== "can_use_tool") return state;
  const id = str(line.request_id);
  if (id === undefined) return state;
  const toolUseId = str(request.tool_use_id) ?? "";
  const input = isObject(request.input) ? request.input : {};
  const toolName = str(request.tool_name) ?? "";
  let card: ChatItem;
  if (toolName === "AskUserQuestion") {
    card = { kind: "question", id, toolUseId, input, questions: list(input.questions) };
  } else {
    const permission: PermissionItem = {
      kind: "permission",
      id,
      toolUseId,
      toolName,
      input,
      suggestions: list(request.permission_suggestions),
    };
    if (typeof request.description === "string") permission.description = request.description;
    card = permission;
  }
  const items = updateCall(state.items, toolUseId, (c) => ({ ...c, status: "awaiting" }));
  return { ...state, items: [...items, card], status: "awaiting" };
}

function reduceResult(state: ChatState, line: Json): ChatState {
  const total = num(line.total_cost_usd) ?? 0;
  const duration = num(line.duration_ms) ?? 0;
  const items = closeTurn(state.items);
  const next: ChatState = {
    ...state,
    items: [
      ...items,
      {
        kind: "result",
        id: nextItemId("result"),
        costUsd: Math.max(0, total - state.processCost),
        durationMs: duration,
        isError: line.is_error === true,
        subtype: str(line.subtype) ?? "",
      },
    ],
    processCost: total,
    status: "idle",
  };
  const usage = line.modelUsage;
  if (state.context && isObject(usage)) {
    const entries = Object.entries(usage);
    const entry = (state.model !== undefined && isObject(usage[state.model]) ? usage[state.model] : entries[0]?.[1]) as unknown;
    const window = isObject(entry) ? num(entry.contextWindow) : undefined;
    if (window !== undefined) next.context = { ...state.context, window };
  }
  next.timing = timingAfterTurn(state.timing, duration);
  const ttft = num(line.ttft_ms);
  if (ttft !== undefined) next.timing.lastTtftMs = ttft;
  else delete next.timing.lastTtftMs;
  return next;
}

/** claude's reducer: its lines, and the page's own events through the common reducer. */
export function reduceClaude(state: ChatState, event: ChatEvent): ChatState {
  if (isLocalEvent(event)) return reduceCommon(state, event);
  const line = event as Json;
  if (fromSubAgent(line)) return state;
  switch (line.type) {
    case "system": {
      if (line.subtype !== "init") return state;
      const next: ChatState = { ...state };
      if (typeof line.session_id === "string") next.sessionId = line.session_id;
      if (typeof line.cwd === "string") next.cwd = line.cwd;
      if (typeof line.model === "string") next.model = line.model;
      if (typeof line.permissionMode === "string") next.permissionMode = line.permissionMode === "default" ? "manual" : line.permissionMode;
      if (Array.isArray(line.slash_commands)) next.slashCommands = line.slash_commands.filter((c): c is string => typeof c === "string");
      if (state.status === "starting") next.status = "idle";
      return next;
    }
    case "stream_event":
      return isObject(line.event) ? reduceStreamEvent(state, line.event) : state;
    case "assistant":
      return isObject(line.message) ? reduceAssistant(state, line.message, typeof line.error === "string" && line.error !== "") : state;
    case "user":
      return reduceUser(state, line);
    case "control_request":
      return reduceControlRequest(state, line);
    case "result":
      return reduceResult(state, line);
  }
  return state;
}

const COMMAND_TAG = /^\s*<(command-|local-command-)/;

/** The transcript items of a saved claude conversation (one JSON object per line). */
export function itemsFromTranscript(text: string): ChatItem[] {
  let state = initialChatState();
  for (const raw of text.split("\n")) {
    if (!raw.trim()) continue;
    let line: unknown;
    try {
      line = JSON.parse(raw);
    } catch {
      continue;
    }
    if (!isObject(line) || line.isSidechain === true || line.isMeta === true || line.isCompactSummary === true) continue;
    if (!isObject(line.message)) continue;
    if (line.type === "assistant") {
      state = reduceClaude(state, { type: "assistant", message: line.message });
      continue;
    }
    if (line.type !== "user") continue;
    const content = line.message.content;
    const parts = typeof content === "string" ? [{ type: "text", text: content }] : list(content);
    if (parts.some((p) => isObject(p) && p.type === "tool_result")) {
      state = reduceClaude(state, { type: "user", message: { ...line.message, content: parts }, tool_use_result: line.toolUseResult });
      continue;
    }
    const said = parts
      .map((p) => (isObject(p) && p.type === "text" && typeof p.text === "string" ? p.text : null))
      .filter((t): t is string => t !== null)
      .join("\n");
    if (!said.trim() || COMMAND_TAG.test(said)) continue;
    if (said.startsWith("[Request interrupted")) {
      state = reduceClaude(state, { type: "user", message: { role: "user", content: [{ type: "text", text: said }] } });
      continue;
    }
    const at = typeof line.timestamp === "string" ? Date.parse(line.timestamp) : NaN;
    state = reduceCommon(state, { type: "local/user", text: skillsHook().commandFromText(said), at: Number.isNaN(at) ? undefined : at });
  }
  return itemsToKeep(closeTurn(state.items));
}
