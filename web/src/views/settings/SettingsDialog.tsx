// The settings dialog ("Ajustes"): a column of sections at the left, the
// chosen section's header and content at the right. Every change is stored
// at once; closing changes nothing.
import { useRef, useState, type ComponentType } from "react";
import { useWorkspace, useWorkspaceApi } from "../../ui/services";
import { useModal } from "../../ui/modal";
import { CloseIcon } from "./icons";
import "./settings.css";

/** One section of the dialog: its entry in the column and its content. */
export interface SettingsSection {
  id: string;
  label: string;
  description: string;
  icon: ComponentType;
  content: ComponentType;
}

/** The dialog over the sections it is given (the app lists them), the first one shown at each opening. */
export function SettingsDialog({ sections }: { sections: readonly SettingsSection[] }) {
  const open = useWorkspace((s) => s.settingsOpen);
  // Created anew at each opening, so it starts on the first section.
  return open ? <Dialog sections={sections} /> : null;
}

function Dialog({ sections }: { sections: readonly SettingsSection[] }) {
  const ws = useWorkspaceApi();
  const [current, setCurrent] = useState(sections[0].id);
  const close = () => ws.getState().setSettingsOpen(false);
  const backdrop = useRef<HTMLDivElement>(null);
  useModal(backdrop, true, close);
  const section = sections.find((s) => s.id === current)!;
  const Content = section.content;
  return (
    <div ref={backdrop} className="chat-ui dialog-backdrop settings-backdrop" onPointerDown={(e) => e.target === e.currentTarget && close()}>
      <div className="settings-dialog" role="dialog" aria-label="Ajustes">
        <nav className="settings-nav" aria-label="Secciones">
          <div className="settings-title">Ajustes</div>
          {sections.map((s) => {
            const Icon = s.icon;
            return (
              <button
                key={s.id}
                className={"settings-nav-item" + (s.id === current ? " current" : "")}
                aria-current={s.id === current ? "page" : undefined}
                data-section={s.id}
                onClick={() => setCurrent(s.id)}
              >
                <span className="settings-nav-icon">
                  <Icon />
                </span>
                {s.label}
              </button>
            );
          })}
        </nav>
        <div className="settings-main">
          <header className="settings-header">
            <div>
              <h2 className="settings-section-title">{section.label}</h2>
              <p className="settings-section-description">{section.description}</p>
            </div>
            <button className="btn-icon" aria-label="Cerrar ajustes" onClick={close}>
              <CloseIcon />
            </button>
          </header>
          <div className="settings-content" key={current} data-section={current}>
            <Content />
          </div>
        </div>
      </div>
    </div>
  );
}
