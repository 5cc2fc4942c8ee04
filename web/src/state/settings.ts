// The workspace's settings, the settings dialog's being open, and the theme:
// the setting, or the system's when it is "system".
import type { Theme } from "./records";
import type { StoreFile } from "./persistence";
import type { GetState, SetState, WorkspaceActions, WorkspaceData } from "./shape";

type SettingsActions = Pick<WorkspaceActions, "updateSettings" | "setSettingsOpen" | "setSystemTheme">;

export function prefersLight(): boolean {
  return typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia("(prefers-color-scheme: light)").matches
    : false;
}

/** The effective theme: the setting, or the system's when it is "system". */
export function effectiveTheme(s: Pick<WorkspaceData, "settings" | "systemTheme">): Theme {
  return s.settings.theme === "system" ? s.systemTheme : s.settings.theme;
}

export function settingsActions(file: StoreFile, set: SetState, get: GetState): SettingsActions {
  return {
    updateSettings(fields) {
      file.settingsChanged(fields);
      set({ settings: { ...get().settings, ...fields } });
      file.persist();
    },

    setSettingsOpen(open) {
      set({ settingsOpen: open });
    },

    setSystemTheme(theme) {
      if (get().systemTheme !== theme) set({ systemTheme: theme });
    },
  };
}
