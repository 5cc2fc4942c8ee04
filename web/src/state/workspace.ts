// WorkspaceState: everything that describes the user's workspace, with the
// named actions through which every change goes (shape.ts), put together here
// from its parts: the store file "velto.json", read at start and written as
// things change (persistence.ts); the tabs and their layout (sessions.ts); the
// machines, projects and chats (projects.ts); the settings (settings.ts).
import { createStore } from "zustand/vanilla";
import { DEFAULT_SETTINGS, type Theme } from "./records";
import { newGroup } from "./layout";
import { storeFile } from "./persistence";
import { projectActions } from "./projects";
import { sessionActions } from "./sessions";
import { prefersLight, settingsActions } from "./settings";
import type { Backend, Workspace, WorkspaceData, WorkspaceState } from "./shape";
import type { TabKinds } from "./tabs";

export type { Backend, OpenOptions, SettingsFile, Workspace, WorkspaceActions, WorkspaceData, WorkspaceState } from "./shape";
export { partlyUnreadableText, STORE_DELAY_MS, STORE_FILE, unreadableText } from "./persistence";
export { effectiveTheme, prefersLight } from "./settings";

export function initialData(systemTheme: Theme = prefersLight() ? "light" : "dark"): WorkspaceData {
  const group = newGroup();
  return {
    localName: "Este equipo",
    machines: [],
    projects: [],
    chats: [],
    sessions: [],
    layout: group,
    activeGroupId: group.id,
    activeKey: null,
    agents: [],
    unread: [],
    settings: { ...DEFAULT_SETTINGS },
    settingsOpen: false,
    paneArea: null,
    loading: true,
    ready: false,
    systemTheme,
  };
}

export function createWorkspace(backend: Backend, tabKinds: TabKinds, systemTheme?: Theme): Workspace {
  return createStore<WorkspaceState>()((set, get) => {
    const file = storeFile(backend, tabKinds, set, get);
    return {
      ...initialData(systemTheme),
      init: file.init,
      saveTabs: file.saveTabs,
      ...sessionActions(backend, tabKinds, file, set, get),
      ...projectActions(file, set, get),
      ...settingsActions(file, set, get),
    };
  });
}
