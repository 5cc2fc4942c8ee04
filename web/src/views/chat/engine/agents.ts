// The one lookup of an agent by its id, and the agents the chat engine opens
// chats with: installed once where the page is put together, the first is
// the default.
import type { EngineAgent } from "./types";

/** The agent of this id among `agents`; undefined for no id and for an id none of them has. */
export function agentById<T extends EngineAgent>(agents: readonly T[], id: string | undefined): T | undefined {
  return id === undefined ? undefined : agents.find((a) => a.id === id);
}

let installed: readonly EngineAgent[] = [];

/** Makes these the agents the engine knows, in place of any before; the returned function forgets them. */
export function installAgents(list: readonly EngineAgent[]): () => void {
  installed = [...list];
  const first = list[0]?.id;
  return () => {
    if (installed[0]?.id !== first) return;
    installed = [];
  };
}

/** The installed agent of this id; undefined for no id and for an id none has. */
export const engineAgent = (id: string | undefined): EngineAgent | undefined => agentById(installed, id);

/** The id of the default agent ("" before any is installed). */
export const defaultAgentId = (): string => installed[0]?.id ?? "";
