// The settings dialog's frame; its sections come with their own views.
import { useEffect } from "react";
import { useWorkspace, useWorkspaceApi } from "../app/context";

export function SettingsDialog() {
  const ws = useWorkspaceApi();
  const open = useWorkspace((s) => s.settingsOpen);
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") ws.getState().setSettingsOpen(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open, ws]);
  if (!open) return null;
  return (
    <div className="chat-ui dialog-backdrop" onPointerDown={(e) => e.target === e.currentTarget && ws.getState().setSettingsOpen(false)}>
      <div className="dialog-panel" role="dialog" aria-label="Ajustes">
        <div className="dialog-head">
          <h2 className="text-17 font-semibold text-ink">Ajustes</h2>
          <button className="btn-icon" aria-label="Cerrar" onClick={() => ws.getState().setSettingsOpen(false)}>
            ×
          </button>
        </div>
        <div className="card">
          <p className="text-13 text-ink-2">Las secciones de ajustes llegan en una próxima versión.</p>
        </div>
      </div>
    </div>
  );
}
