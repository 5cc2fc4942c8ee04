// Folds the local agent's events into the tab's chat state.
import { addCall, closeTurn, nextItemId, updateCall } from "../../engine/items";
import { timingAfterTurn } from "../../engine/reducer";
import type { ChatEvent, ChatItem, ChatState, PermissionItem, ToolCall } from "../../engine/types";

type Streamed = "assistant" | "thinking";

function appendStreamed(state: ChatState, kind: Streamed, id: string, delta: string): ChatState {
  if (typeof delta !== "string" || delta === "") return state;
  const items = state.items;
  for (let i = items.length - 1; i >= 0; i--) {
    const item = items[i];
    if (item.id !== id) continue;
    if (item.kind !== "assistant" && item.kind !== "thinking") return state;
    const next = items.slice();
    next[i] = { ...item, text: item.text + delta, streaming: true };
    return { ...state, items: next };
  }
  return { ...state, items: [...items, { kind, id, text: delta, streaming: true } as ChatItem] };
}

function stopStreaming(items: ChatItem[]): ChatItem[] {
  let out: ChatItem[] | null = null;
  items.forEach((item, i) => {
    if ((item.kind === "assistant" || item.kind === "thinking") && item.streaming) {
      out ??= items.slice();
      out[i] = { ...item, streaming: false };
    }
  });
  return out ?? items;
}

/** The local agent's reducer; "local/" events go to the common reducer instead. */
export function reduceLocal(state: ChatState, event: ChatEvent): ChatState {
  const e = event as Record<string, unknown>;
  switch (e.type) {
    case "agent/text":
      return appendStreamed(state, "assistant", String(e.id), e.delta as string);
    case "agent/thinking":
      return appendStreamed(state, "thinking", String(e.id), e.delta as string);
    case "agent/reply-done": {
      const items = stopStreaming(state.items);
      return items === state.items ? state : { ...state, items };
    }
    case "agent/tool":
      return { ...state, items: addCall(state.items, e.call as ToolCall) };
    case "agent/tool-update": {
      const items = updateCall(state.items, String(e.id), (c) => ({ ...c, ...(e.patch as Partial<ToolCall>) }));
      return items === state.items ? state : { ...state, items };
    }
    case "agent/permission": {
      const item = e.item as PermissionItem;
      const items = updateCall([...state.items, item], item.toolUseId, (c) => ({ ...c, status: "awaiting" }));
      return { ...state, items, status: "awaiting" };
    }
    case "agent/context":
      return { ...state, context: { used: Number(e.used) || 0, window: Number(e.window) || undefined } };
    case "agent/notice":
      return { ...state, items: [...state.items, { kind: "notice", id: nextItemId("notice"), text: String(e.text) }] };
    case "agent/turn-end": {
      const durationMs = Number(e.durationMs) || 0;
      const error = typeof e.error === "string" && e.error !== "" ? e.error : undefined;
      const interrupted = e.interrupted === true;
      let items = closeTurn(state.items).map((item) =>
        item.kind === "permission" && item.decision === undefined ? { ...item, decision: "deny" as const } : item,
      );
      if (interrupted) items.push({ kind: "notice", id: nextItemId("notice"), text: "Interrumpido" });
      if (error) items.push({ kind: "error", id: nextItemId("error"), text: error });
      items = [
        ...items,
        {
          kind: "result",
          id: nextItemId("result"),
          costUsd: 0,
          durationMs,
          isError: error !== undefined,
          subtype: interrupted ? "error_during_execution" : error ? "error" : "success",
        },
      ];
      return { ...state, items, status: "idle", timing: timingAfterTurn(state.timing, durationMs) };
    }
    default:
      return state;
  }
}
