// Transcript item ids and the item operations every agent's reducer shares.
import type { ChatItem, ChatItemKind, ToolCall, ToolsItem } from "./types";

let itemCounter = 0;

/** A fresh item id: the kind, a hyphen and a number from one counter of the page. */
export function nextItemId(kind: ChatItemKind): string {
  itemCounter += 1;
  return `${kind}-${itemCounter}`;
}

/** Where a call with this id is: item index and call index, or null. */
export function findCall(items: readonly ChatItem[], id: string): [number, number] | null {
  for (let i = items.length - 1; i >= 0; i--) {
    const item = items[i];
    if (item.kind !== "tools") continue;
    const c = item.calls.findIndex((call) => call.id === id);
    if (c >= 0) return [i, c];
  }
  return null;
}

function replaceAt<T>(list: readonly T[], index: number, value: T): T[] {
  const out = list.slice();
  out[index] = value;
  return out;
}

/** The items with the call at [i, c] replaced. */
function withCall(items: readonly ChatItem[], [i, c]: [number, number], call: ToolCall): ChatItem[] {
  const tools = items[i] as ToolsItem;
  return replaceAt(items, i, { ...tools, calls: replaceAt(tools.calls, c, call) });
}

/**
 * Adds a call: an existing call with the same id is overwritten by `merge`
 * (by default every new field but its status); else the call joins the last
 * item when that is a tools item, else a new tools item.
 */
export function addCall(
  items: readonly ChatItem[],
  call: ToolCall,
  merge: (old: ToolCall, next: ToolCall) => ToolCall = (old, next) => ({ ...old, ...next, status: old.status }),
): ChatItem[] {
  const at = findCall(items, call.id);
  if (at) {
    const [i, c] = at;
    return withCall(items, at, merge((items[i] as ToolsItem).calls[c], call));
  }
  const last = items[items.length - 1];
  if (last && last.kind === "tools") return replaceAt(items, items.length - 1, { ...last, calls: [...last.calls, call] });
  return [...items, { kind: "tools", id: nextItemId("tools"), calls: [call] }];
}

/** Replaces the call with this id by `fn` of it; the same list when there is none or nothing changed. */
export function updateCall(items: ChatItem[], id: string, fn: (call: ToolCall) => ToolCall): ChatItem[] {
  const at = findCall(items, id);
  if (!at) return items;
  const old = (items[at[0]] as ToolsItem).calls[at[1]];
  const next = fn(old);
  return next === old ? items : withCall(items, at, next);
}

/** Ends a turn: streaming items stop, calls still running or awaiting become errors. */
export function closeTurn(items: ChatItem[]): ChatItem[] {
  let out: ChatItem[] | null = null;
  for (let i = 0; i < items.length; i++) {
    const item = items[i];
    let next: ChatItem = item;
    if ((item.kind === "assistant" || item.kind === "thinking") && item.streaming) {
      next = { ...item, streaming: false };
    } else if (item.kind === "tools" && item.calls.some((c) => c.status === "running" || c.status === "awaiting")) {
      next = {
        ...item,
        calls: item.calls.map((c) => (c.status === "running" || c.status === "awaiting" ? { ...c, status: "error" } : c)),
      };
    }
    if (next !== item) {
      out ??= items.slice();
      out[i] = next;
    }
  }
  return out ?? items;
}

/** Items fit to keep or replay: nothing streams, unanswered permission cards are left out. */
export function itemsToKeep(items: readonly ChatItem[]): ChatItem[] {
  const out: ChatItem[] = [];
  for (const item of items) {
    if (item.kind === "permission" && item.decision === undefined) continue;
    if ((item.kind === "assistant" || item.kind === "thinking") && item.streaming) out.push({ ...item, streaming: false });
    else out.push(item);
  }
  return out;
}

/** The items with the last one replaced. */
export function replaceLast(items: readonly ChatItem[], item: ChatItem): ChatItem[] {
  return replaceAt(items, items.length - 1, item);
}

export function replaceItem(items: readonly ChatItem[], index: number, item: ChatItem): ChatItem[] {
  return replaceAt(items, index, item);
}
