// Pure rules of the chat tab: tool rows, permission titles, the "always"
// label, error actions, completion, model checks and the like.
import type { AgentKind } from "../../state/records";
import { relativePath } from "./format";
import { T, type MenuEntry } from "./texts";
import { chatAgent, chatAgents, defaultAgent } from "./agents";
import type { ToolRow } from "./engine/types";

const text = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);

/** Number of lines of a text: "a\nb\nc" has 3; a final line end does not start a line. */
export function lineCount(content: string): number {
  if (content === "") return 0;
  const n = content.split("\n").length;
  return content.endsWith("\n") ? n - 1 : n;
}

/** The sign, label and chip of one tool call: an agent's own tool's row, else a row of claude's tools and the brain's. */
export function toolRow(name: string, input: Record<string, unknown>, cwd: string | undefined): ToolRow {
  for (const agent of chatAgents) {
    const own = agent.toolRow?.(name, input, cwd);
    if (own) return own;
  }
  const path = () => {
    const p = text(input.file_path) ?? text(input.path) ?? text(input.notebook_path);
    return p !== undefined ? relativePath(p, cwd) : undefined;
  };
  const L = T.toolLabels;
  switch (name) {
    case "Read":
      return { sign: "file", label: L.Read, chip: path(), mono: true };
    case "Edit":
    case "MultiEdit":
      return { sign: "pencil", label: L.Edit, chip: path(), mono: true };
    case "Write": {
      const content = text(input.content);
      return { sign: "pencil", label: content !== undefined ? L.writeLines(lineCount(content)) : L.Write, chip: path(), mono: true };
    }
    case "Bash":
      return { sign: "prompt", label: L.Bash, chip: text(input.command), mono: true };
    case "Grep":
      return { sign: "magnifier", label: L.Grep, chip: text(input.pattern), mono: true };
    case "Glob":
      return { sign: "magnifier", label: L.Glob, chip: text(input.pattern), mono: true };
    case "WebFetch":
      return { sign: "globe", label: L.WebFetch, chip: text(input.url), mono: false };
    case "WebSearch":
      return { sign: "globe", label: L.WebSearch, chip: text(input.query), mono: false };
    case "TodoWrite":
      return { sign: "spark", label: L.TodoWrite, chip: T.pending(pendingTodos(input.todos)), mono: false };
    case "Task":
      return { sign: "spark", label: L.Task, chip: text(input.description), mono: false };
    case "mcp__velto-brain__brain_search":
      return { sign: "magnifier", label: L.brainSearch, chip: text(input.query), mono: false };
    case "mcp__velto-brain__brain_read":
      return { sign: "file", label: L.brainRead, chip: text(input.note) ?? text(input.path), mono: false };
    case "mcp__velto-brain__brain_write":
      return { sign: "pencil", label: L.brainWrite, chip: text(input.note) ?? text(input.path) ?? text(input.title), mono: false };
    default:
      return { sign: "spark", label: name.replace(/^mcp__/, "").split("__").join(" · "), mono: false };
  }
}

/** Todos that are not completed. */
export function pendingTodos(todos: unknown): number {
  if (!Array.isArray(todos)) return 0;
  return todos.filter((t) => !(t && typeof t === "object" && (t as { status?: unknown }).status === "completed")).length;
}

export interface PermissionTitle {
  verb: string;
  target?: string;
}

/** The verb and target of a permission card. */
export function permissionTitle(
  toolName: string,
  input: Record<string, unknown>,
  description: string | undefined,
  cwd: string | undefined,
): PermissionTitle {
  const path = text(input.file_path);
  const V = T.verbs;
  switch (toolName) {
    case "Edit":
    case "MultiEdit":
      return { verb: V.edit, target: path !== undefined ? relativePath(path, cwd) : undefined };
    case "Write":
      return { verb: V.write, target: path !== undefined ? relativePath(path, cwd) : undefined };
    case "Bash":
      return { verb: V.bash };
    case "WebFetch":
      return { verb: V.fetch, target: text(input.url) };
    default:
      return { verb: V.use(toolName.replace(/^mcp__/, "")), target: description || undefined };
  }
}

/** The label of the "always" button from the first suggestion; null when there is no suggestion. */
export function alwaysLabel(suggestions: readonly unknown[] | undefined): string | null {
  const first = suggestions?.[0];
  if (first === undefined) return null;
  if (first && typeof first === "object") {
    const s = first as { type?: unknown; mode?: unknown; rules?: unknown };
    if (s.mode === "acceptEdits") return T.acceptEditsSession;
    if (Array.isArray(s.rules) && s.rules.length) {
      const rule = s.rules[0] as { toolName?: unknown; ruleContent?: unknown } | null;
      const tool = rule && typeof rule.toolName === "string" ? rule.toolName : "";
      const content = rule && typeof rule.ruleContent === "string" && rule.ruleContent ? rule.ruleContent : undefined;
      if (tool) return T.allowAlwaysRule(tool, content);
    }
  }
  return T.allowAlways;
}

const LOGIN_WORDS = /not logged in|login|log in|authenticat|unauthori[sz]ed|\b401\b|invalid api key|oauth/i;
const PROGRAMS = chatAgents.flatMap((a) => (a.program !== undefined ? [a.program] : [])).join("|");
const INSTALL_WORDS = new RegExp("no se encontró `|command not found|not found: (" + PROGRAMS + ")", "i");

/** What the error item offers for an error text of an agent with an account. */
export function errorAction(agent: AgentKind, errorText: string): "login" | "install" | null {
  if (!(chatAgent(agent) ?? defaultAgent).login) return null;
  if (LOGIN_WORDS.test(errorText)) return "login";
  if (INSTALL_WORDS.test(errorText)) return "install";
  return null;
}

export interface Trigger {
  kind: "@" | "/";
  query: string;
  /** Where the trigger sign stands in the text. */
  at: number;
}

/** The completion trigger at the end of the composer's text, if any. */
export function completionTrigger(value: string): Trigger | null {
  const at = /(^|\s)@([\w./-]*)$/.exec(value);
  if (at) return { kind: "@", query: at[2].toLowerCase(), at: value.length - at[2].length - 1 };
  const slash = /^\/([\w./-]*)$/.exec(value);
  if (slash) return { kind: "/", query: slash[1].toLowerCase(), at: 0 };
  return null;
}

/** The first 8 paths for a file query, best matches first. */
export function rankFiles(paths: readonly string[], query: string): string[] {
  if (!query) return paths.slice(0, 8);
  const scored: { path: string; score: number }[] = [];
  for (const path of paths) {
    const lower = path.toLowerCase();
    const last = lower.slice(lower.lastIndexOf("/") + 1);
    const rank = last.startsWith(query) ? 0 : last.includes(query) ? 1 : lower.includes(query) ? 2 : -1;
    if (rank >= 0) scored.push({ path, score: rank * 1000 + path.length });
  }
  scored.sort((a, b) => a.score - b.score);
  return scored.slice(0, 8).map((s) => s.path);
}

/** A skill as the slash completion lists it. */
export interface SkillEntry {
  command: string;
  aliases: string[];
  name: string;
  description: string;
  builtin: boolean;
}

export interface CommandRow {
  command: string;
  detail?: string;
  tag?: string;
}

/** Visible skills first, then the agent's own commands that are not a skill's; at most 8. */
export function commandRows(skills: readonly SkillEntry[], agentCommands: readonly string[], query: string): CommandRow[] {
  const rows: CommandRow[] = [];
  for (const s of skills) {
    if ([s.command, ...s.aliases].some((c) => c.toLowerCase().startsWith(query))) {
      rows.push({ command: s.command, detail: s.builtin ? s.name : s.description, tag: s.builtin ? T.tagBuiltin : T.tagOwn });
    }
  }
  const skillCommands = new Set(skills.map((s) => s.command));
  for (const c of agentCommands) {
    if (c.toLowerCase().startsWith(query) && !skillCommands.has(c)) rows.push({ command: c });
  }
  return rows.slice(0, 8);
}

/** The text after picking a completion row: the trigger and query replaced. */
export function applyPick(value: string, trigger: Trigger, pick: string): string {
  return value.slice(0, trigger.at) + trigger.kind + pick + " ";
}

/** The entry a menu marks as current: the exact key, else the longest key contained in the value. */
export function checkedKey(entries: readonly MenuEntry[], value: string | undefined): string | undefined {
  if (value === undefined) return undefined;
  if (entries.some((e) => e.key === value)) return value;
  let best: string | undefined;
  for (const e of entries) {
    if (e.key && value.includes(e.key) && (best === undefined || e.key.length > best.length)) best = e.key;
  }
  return best;
}

/** The colour of a ring or bar by its ratio. */
export function levelColor(ratio: number): "red" | "orange" | "green" {
  return ratio >= 0.85 ? "red" : ratio >= 0.6 ? "orange" : "green";
}

/** Answers of a question card: the free answer, else the picks joined; questions with neither left out. */
export function questionAnswers(
  questions: readonly { question: string }[],
  picks: readonly (readonly string[])[],
  free: readonly string[],
): Record<string, string> {
  const out: Record<string, string> = {};
  questions.forEach((q, i) => {
    const typed = (free[i] ?? "").trim();
    const picked = picks[i] ?? [];
    if (typed) out[q.question] = typed;
    else if (picked.length) out[q.question] = picked.join(", ");
  });
  return out;
}

/** Where the diff panel of a file chip opens: below when it fits, else above; left edge kept on screen. */
export function chipPanelPlace(
  chip: { left: number; top: number; bottom: number },
  rows: number,
  win: { width: number; height: number },
): { left: number; top?: number; bottom?: number } {
  const height = 38 + 19 * rows;
  const left = Math.min(Math.max(chip.left, 12), Math.max(12, win.width - 320));
  if (chip.bottom + 6 + height <= win.height - 12) return { left, top: chip.bottom + 6 };
  return { left, bottom: win.height - chip.top + 6 };
}

/**
 * Indices of the replies that close a turn: the last assistant item before
 * each user or result item, and the last one at the end. Only those within
 * from..to are given; the items after `to` are read only as far as they decide
 * about the range's last reply.
 */
export function closingReplies(items: readonly { kind: string }[], from = 0, to = items.length): Set<number> {
  const out = new Set<number>();
  let lastAssistant = -1;
  for (let i = from; i < to; i++) {
    const kind = items[i].kind;
    if (kind === "assistant") lastAssistant = i;
    else if (kind === "user" || kind === "result") {
      if (lastAssistant >= 0) out.add(lastAssistant);
      lastAssistant = -1;
    }
  }
  if (lastAssistant < 0) return out;
  for (let i = to; i < items.length; i++) {
    const kind = items[i].kind;
    if (kind === "assistant") return out;
    if (kind === "user" || kind === "result") break;
  }
  out.add(lastAssistant);
  return out;
}
