// The settings dialog ("Ajustes"): a column of sections at the left, the
// chosen section's header and content at the right. Every change is stored
// at once; closing changes nothing.
import { useRef, useState, type ComponentType } from "react";
import { useWorkspace, useWorkspaceApi } from "../../app/context";
import { useModal } from "../../app/modal";
import { AgentsSection } from "./AgentsSection";
import { AppearanceSection } from "./Appearance";
import { ChipIcon, CloseIcon, PaletteIcon, PromptIcon, RobotIcon, StarIcon } from "./icons";
import { LocalModelsSection } from "./LocalModelsSection";
import { SkillsSection } from "../skills/SkillsSection";
import { TerminalSection } from "./TerminalSection";
import "./settings.css";

export type SectionId = "appearance" | "terminal" | "agents" | "local" | "skills";

interface Section {
  id: SectionId;
  label: string;
  description: string;
  icon: ComponentType;
  content: ComponentType;
}

export const SECTIONS: Section[] = [
  { id: "appearance", label: "Apariencia", description: "Cómo se ve Velto.", icon: PaletteIcon, content: AppearanceSection },
  { id: "terminal", label: "Terminal", description: "El shell y la letra de las terminales.", icon: PromptIcon, content: TerminalSection },
  {
    id: "agents",
    label: "Agentes",
    description: "Claude Code y Codex en cada equipo: instalación y sesión.",
    icon: RobotIcon,
    content: AgentsSection,
  },
  { id: "local", label: "Modelos locales", description: "El servidor Ollama que usa el agente de Velto.", icon: ChipIcon, content: LocalModelsSection },
  {
    id: "skills",
    label: "Skills",
    description: "Las que Velto trae de serie y las que crean los agentes. Se usan con / en cualquier chat, con cualquier agente.",
    icon: StarIcon,
    content: SkillsSection,
  },
];

export function SettingsDialog() {
  const open = useWorkspace((s) => s.settingsOpen);
  // Created anew at each opening, so it starts on the first section.
  return open ? <Dialog /> : null;
}

function Dialog() {
  const ws = useWorkspaceApi();
  const [current, setCurrent] = useState<SectionId>("appearance");
  const close = () => ws.getState().setSettingsOpen(false);
  const backdrop = useRef<HTMLDivElement>(null);
  useModal(backdrop, true, close);
  const section = SECTIONS.find((s) => s.id === current)!;
  const Content = section.content;
  return (
    <div ref={backdrop} className="chat-ui dialog-backdrop settings-backdrop" onPointerDown={(e) => e.target === e.currentTarget && close()}>
      <div className="settings-dialog" role="dialog" aria-label="Ajustes">
        <nav className="settings-nav" aria-label="Secciones">
          <div className="settings-title">Ajustes</div>
          {SECTIONS.map((s) => {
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
