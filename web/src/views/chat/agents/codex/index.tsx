// Codex: a core process running its app-server, spoken to in JSON-RPC.
import type { MenuEntry } from "../../texts";
import type { ChatAgentKind } from "../kind";
import "./icon.css";
import { startCodexChat } from "./chat";
import { reduceCodex } from "./protocol";
import { isValidResumeId } from "../../engine/resume";

const modes: MenuEntry[] = [
  { key: "manual", name: "Preguntar", tag: "Pide permiso para comandos y cambios fuera del proyecto" },
  { key: "plan", name: "Solo lectura", tag: "Lee el proyecto, no cambia nada" },
  { key: "auto", name: "Auto", tag: "Trabaja en el proyecto sin preguntar" },
];

const defaultModel: MenuEntry = { key: "", name: "Predeterminado", tag: "El modelo por defecto de Codex" };

export const codexAgent: ChatAgentKind = {
  id: "codex",
  program: "codex",
  exitName: "Codex",
  reduce: reduceCodex,
  start: startCodexChat,
  title: "Codex",
  name: "Codex",
  inSentence: "Codex",
  lowSpace: "Queda poco espacio. Codex compactará la conversación pronto.",
  plan: "Plan de ChatGPT",
  vendor: "OpenAI",
  mark: (size) => (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2.6} strokeLinecap="round" strokeLinejoin="round">
      <path d="m5 7 5 5-5 5M13 18h6" />
    </svg>
  ),
  glyph: "◇",
  inTitle: (title) => title.toLowerCase().includes("codex"),
  modes,
  // The models its server lists, else its default.
  models: (state) => (state.models?.length ? state.models.map((m) => ({ key: m.key, name: m.name, tag: m.tag ?? "" })) : [defaultModel]),
  resume: { command: (id) => `codex resume ${id}`, valid: isValidResumeId },
  install: "npm install -g @openai/codex",
  installWindows: null,
  login: (remote) => (remote ? "codex login --device-auth" : "codex login"),
  logout: "codex logout",
};
