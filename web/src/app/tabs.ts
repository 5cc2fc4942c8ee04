// Every kind of tab, one descriptor each. The panes draw tabs from it and the
// workspace saves and restores them through it (it is handed the table when
// it is created). A new kind of tab is one line here.
import type { TabKinds } from "../state/tabs";
import { brainTab } from "../views/brain/tab";
import { chatTab } from "../views/chat/tab";
import { terminalTab } from "../views/terminal/tab";

export const tabKinds: TabKinds = {
  terminal: terminalTab,
  chat: chatTab,
  brain: brainTab,
};
