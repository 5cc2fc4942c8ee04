// Claude Code: a core process speaking stream JSON.
import { claudeModels, claudeModes } from "../../texts";
import type { ChatAgentKind } from "../kind";
import "./icon.css";
import { startClaudeChat } from "./chat";
import { reduceClaude } from "./protocol";
import { isValidResumeId } from "../../engine/resume";

export const claudeAgent: ChatAgentKind = {
  id: "claude",
  program: "claude",
  exitName: "Claude",
  reduce: reduceClaude,
  start: startClaudeChat,
  title: "Claude Code",
  name: "Claude",
  inSentence: "Claude",
  lowSpace: "Queda poco espacio. Claude compactará la conversación pronto; también puedes escribir /compact.",
  plan: "Plan de Claude",
  vendor: "Anthropic",
  mark: (size) => (
    <svg width={size} height={size} viewBox="0 0 24 24" stroke="#fff" strokeWidth={2.6} strokeLinecap="round">
      <path d="M12 2.5v19M2.5 12h19M5.3 5.3l13.4 13.4M18.7 5.3 5.3 18.7" />
    </svg>
  ),
  glyph: "✳",
  inTitle: (title) => title.toLowerCase().includes("claude") || title.includes("✳"),
  modes: claudeModes,
  models: () => claudeModels,
  slashCommands: true,
  runsHere: true,
  resume: { command: (id) => `claude --resume ${id}`, valid: isValidResumeId },
  install: "curl -fsSL https://claude.ai/install.sh | bash",
  installWindows: "irm https://claude.ai/install.ps1 | iex",
  login: () => "claude auth login",
  logout: "claude auth logout",
};
