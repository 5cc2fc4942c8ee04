// The sections of the settings dialog, in their order: the settings' own and
// those other views offer (the terminal, the agents' readiness, the skills).
import { AGENTS_DESCRIPTION, AgentsSection, RobotIcon } from "../views/readiness/AgentsSection";
import { ChipIcon, LocalModelsSection } from "../views/readiness/LocalModelsSection";
import { AppearanceSection } from "../views/settings/Appearance";
import { PaletteIcon } from "../views/settings/icons";
import type { SettingsSection } from "../views/settings/SettingsDialog";
import { SkillsIcon, SkillsSection } from "../views/skills/SkillsSection";
import { PromptIcon, TerminalSection } from "../views/terminal/TerminalSection";

export const settingsSections: readonly SettingsSection[] = [
  { id: "appearance", label: "Apariencia", description: "Cómo se ve Velto.", icon: PaletteIcon, content: AppearanceSection },
  { id: "terminal", label: "Terminal", description: "El shell y la letra de las terminales.", icon: PromptIcon, content: TerminalSection },
  {
    id: "agents",
    label: "Agentes",
    description: AGENTS_DESCRIPTION,
    icon: RobotIcon,
    content: AgentsSection,
  },
  { id: "local", label: "Modelos locales", description: "El servidor Ollama que usa el agente de Velto.", icon: ChipIcon, content: LocalModelsSection },
  {
    id: "skills",
    label: "Skills",
    description: "Las que Velto trae de serie y las que crean los agentes. Se usan con / en cualquier chat, con cualquier agente.",
    icon: SkillsIcon,
    content: SkillsSection,
  },
];
