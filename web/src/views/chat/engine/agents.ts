// The kinds of agent the chat engine opens chats with, by id. Filled once
// where the page is put together; the first is the default.
import type { EngineAgent } from "./types";

const kinds = new Map<string, EngineAgent>();
let first: string | undefined;

/** Makes these the agents the engine knows, in place of any before; the returned function forgets them. */
export function installAgents(list: readonly EngineAgent[]): () => void {
  kinds.clear();
  for (const kind of list) kinds.set(kind.id, kind);
  first = list[0]?.id;
  return () => {
    if (first !== list[0]?.id) return;
    kinds.clear();
    first = undefined;
  };
}

/** The agent of this id; the default one for no id. */
export function engineAgent(id: string | undefined): EngineAgent | undefined {
  const key = id ?? first;
  return key === undefined ? undefined : kinds.get(key);
}

/** The id of the default agent ("" before any is installed). */
export const defaultAgentId = (): string => first ?? "";
