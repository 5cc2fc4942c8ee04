// The workspace's way to the shell: commands and store files through the bridge.
import { Store, invoke } from "../lib/shell";
import type { Backend } from "../state/workspace";

export const shellBackend: Backend = {
  invoke: (cmd, args) => invoke(cmd, args ?? {}),
  openStore: (path, autoSaveMs) => Store.load(path, { autoSave: autoSaveMs }),
};
