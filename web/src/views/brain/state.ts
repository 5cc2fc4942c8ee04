// BrainState: the last listing of the vault and of its change history, shared
// by every brain tab. Only refreshBrain writes it.
import { createStore } from "zustand/vanilla";
import { brainHistory, brainList, type Change, type Note } from "../../lib/commands";
import type { Workspace } from "../../state/workspace";
import { brainSettings } from "./target";

export interface BrainState {
  notes: Note[];
  changes: Change[];
  error: string | null;
}

export interface BrainLister {
  list(vault: string): Promise<Note[]>;
  history(vault: string): Promise<Change[]>;
}

/** A brain store with its refresh: refreshes are numbered and only the answers of the latest one issued are applied. */
export function createBrain(lister: BrainLister, vaultOf: () => string) {
  const store = createStore<BrainState>()(() => ({ notes: [], changes: [], error: null }));
  let issued = 0;
  const refresh = async (): Promise<void> => {
    const mine = ++issued;
    const vault = vaultOf();
    try {
      const [notes, changes] = await Promise.all([lister.list(vault), lister.history(vault)]);
      if (mine === issued) store.setState({ notes, changes, error: null });
    } catch (e) {
      if (mine === issued) store.setState({ error: typeof e === "string" ? e : e instanceof Error ? e.message : String(e) });
    }
  };
  return { store, refresh };
}

let boundWorkspace: Workspace | null = null;

/** The effective vault folder of the page's workspace. */
export function currentVault(): string {
  return brainSettings(boundWorkspace ? boundWorkspace.getState().settings : {}).vault;
}

const brain = createBrain({ list: brainList, history: brainHistory }, currentVault);

/** The page's one BrainState. */
export const brainState = brain.store;

/** Lists the vault and its history again; any part of the interface may call it. */
export function refreshBrain(): Promise<void> {
  return brain.refresh();
}

/** What the brain reads of the chats: each chat's items, and the tool calls among them. */
export type ChatItemsByKey = Record<string, { items: readonly { kind: string; calls?: readonly { name: string; status: string }[] }[] }>;

/** The chats' states and a notice of each of their changes. */
export interface ChatsSeen {
  getState(): ChatItemsByKey;
  subscribe(onChange: (states: ChatItemsByKey) => void): () => void;
}

/** The successful brain writes of agents in every chat. */
export function agentBrainWrites(states: ChatItemsByKey): number {
  let count = 0;
  for (const state of Object.values(states)) {
    for (const item of state.items) {
      if (item.kind !== "tools") continue;
      for (const call of item.calls ?? []) if (call.name === "mcp__velto-brain__brain_write" && call.status === "ok") count++;
    }
  }
  return count;
}

/**
 * Binds the brain to the workspace: the first refresh once it is loaded,
 * then one each time the window gains focus and whenever the number of
 * agents' brain writes changes.
 */
export function installBrain(ws: Workspace, chats: ChatsSeen): () => void {
  boundWorkspace = ws;
  let started = false;
  const start = () => {
    if (started || !ws.getState().ready) return;
    started = true;
    void refreshBrain();
  };
  const off = ws.subscribe(start);
  start();
  const onFocus = () => {
    if (ws.getState().ready) void refreshBrain();
  };
  window.addEventListener("focus", onFocus);
  let writes = agentBrainWrites(chats.getState());
  const offChats = chats.subscribe((states) => {
    const now = agentBrainWrites(states);
    if (now === writes) return;
    writes = now;
    if (ws.getState().ready) void refreshBrain();
  });
  return () => {
    off();
    offChats();
    window.removeEventListener("focus", onFocus);
  };
}
