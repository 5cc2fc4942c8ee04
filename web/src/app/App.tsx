// The page root: starts the workspace, follows the theme and lays out the frame.
import { useEffect } from "react";
import { setTheme } from "../lib/shell";
import { useServices, useWorkspace } from "../ui/services";
import { startPage } from "./startup";
import { effectiveTheme, prefersLight } from "../state/workspace";
import { PaneArea, DragGhost } from "./Panes";
import { SettingsDialog } from "../views/settings/SettingsDialog";
import { settingsSections } from "./settings";
import { Sidebar } from "./Sidebar";
import { PasswordDialog } from "../views/connection/PasswordDialog";
import { LoadingScreen } from "./LoadingScreen";

export function App() {
  const services = useServices();
  const ws = services.workspace;
  const theme = useWorkspace((s) => s.settings.theme);
  const shown = useWorkspace(effectiveTheme);

  useEffect(() => {
    // A mark for measuring how soon the frame is on screen and usable.
    if (!performance.getEntriesByName("velto-shown").length) performance.mark("velto-shown");
    return startPage(services);
  }, [services]);

  // The system appearance is recorded only while the theme follows it.
  useEffect(() => {
    const mq = window.matchMedia("(prefers-color-scheme: light)");
    const onChange = () => {
      if (ws.getState().settings.theme === "system") ws.getState().setSystemTheme(mq.matches ? "light" : "dark");
    };
    onChange();
    mq.addEventListener("change", onChange);
    return () => mq.removeEventListener("change", onChange);
  }, [ws]);

  // The window's native appearance follows the setting; "system" leaves it to the system.
  useEffect(() => {
    let current = true;
    setTheme(theme === "system" ? null : theme)
      .catch(() => {})
      .finally(() => {
        if (current && ws.getState().settings.theme === "system") ws.getState().setSystemTheme(prefersLight() ? "light" : "dark");
      });
    return () => {
      current = false;
    };
  }, [theme, ws]);

  return (
    <div className="app" data-theme={shown}>
      <Sidebar />
      <PaneArea />
      <SettingsDialog sections={settingsSections} />
      <DragGhost />
      <PasswordDialog />
      <LoadingScreen />
    </div>
  );
}
