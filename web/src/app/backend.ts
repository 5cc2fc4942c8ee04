// The workspace's way to the shell: commands, store files and native messages through the bridge.
import { defaultShell, localHostname, ptyKill } from "../lib/commands";
import { Store, message } from "../lib/shell";
import type { Backend } from "../state/workspace";

export const shellBackend: Backend = {
  defaultShell,
  localHostname,
  ptyKill,
  openStore: (path, autoSaveMs) => Store.load(path, { autoSave: autoSaveMs }),
  setAsideStore: async (path, autoSaveMs) => {
    const { store, aside } = await Store.setAside(path, { autoSave: autoSaveMs });
    return { file: store, aside };
  },
  tell: (text) => message(text, { title: "Velto", kind: "warning" }),
};
