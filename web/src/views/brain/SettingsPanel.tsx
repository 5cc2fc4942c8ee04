// The brain's settings: whether agents use it, its folder, and opening the
// folder in the file manager or in Obsidian.
import { useEffect, useState } from "react";
import { useWorkspace, useWorkspaceApi } from "../../ui/services";
import { homeDir, openUrl, revealItemInDir } from "../../lib/shell";
import { absoluteFolder, obsidianUrl } from "./notes";
import { refreshBrain } from "./state";
import { brainSettings, DEFAULT_VAULT } from "./target";

async function absoluteVault(folder: string): Promise<string> {
  return folder.startsWith("~/") ? absoluteFolder(folder, await homeDir()) : folder;
}

export function BrainSettingsPanel() {
  const ws = useWorkspaceApi();
  const brain = useWorkspace((s) => s.settings.brain);
  const stored = brain?.vault ?? DEFAULT_VAULT;
  const [folder, setFolder] = useState(stored);
  useEffect(() => setFolder(stored), [stored]);
  const { enabled, vault } = brainSettings({ brain });

  const store = (fields: { enabled?: boolean; vault?: string }) => {
    ws.getState().updateSettings({ brain: { ...ws.getState().settings.brain, ...fields } });
    void refreshBrain();
  };

  const commit = () => {
    const trimmed = folder.trim();
    if (trimmed === stored) {
      setFolder(stored);
      return;
    }
    const next = trimmed === "" ? DEFAULT_VAULT : trimmed;
    setFolder(next);
    store({ vault: next });
  };

  return (
    <div className="brain-settings" aria-label="Ajustes del cerebro">
      <label className="brain-switch">
        <input type="checkbox" checked={enabled} onChange={(e) => store({ enabled: e.target.checked })} />
        Los agentes usan el cerebro
      </label>
      <label className="brain-folder">
        <span>Carpeta</span>
        <input className="font-mono" value={folder} onChange={(e) => setFolder(e.target.value)} onBlur={commit} spellCheck={false} />
      </label>
      <div className="brain-open">
        <button className="btn-ghost" onClick={() => void absoluteVault(vault).then((f) => revealItemInDir(f)).catch(() => {})}>
          Mostrar en Finder
        </button>
        <button className="btn-ghost" onClick={() => void absoluteVault(vault).then((f) => openUrl(obsidianUrl(f))).catch(() => {})}>
          Abrir en Obsidian
        </button>
      </div>
    </div>
  );
}
