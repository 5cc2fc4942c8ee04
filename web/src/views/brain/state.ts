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

let agentWrites = -1;

/**
 * For the chat engine: the number of successful brain writes by agents in
 * every chat, given after each change of the chats' state; the brain
 * refreshes whenever that number changes.
 */
export function agentBrainWrites(count: number): void {
  if (count === agentWrites) return;
  agentWrites = count;
  if (boundWorkspace?.getState().ready) void refreshBrain();
}

/** Binds the brain to the workspace: the first refresh once it is loaded, then one each time the window gains focus. */
export function installBrain(ws: Workspace): () => void {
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
  return () => {
    off();
    window.removeEventListener("focus", onFocus);
  };
}
