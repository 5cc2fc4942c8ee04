// The conversation as the model sees it, the project facts, the system prompt,
// the request body and the trimming of old tool output.
import type { ToolDefinition } from "./tools";
import { SEP } from "./scripts";

/** One tool call as the model sent it. */
export interface ModelToolCall {
  id?: string;
  function: { name: string; arguments: unknown };
  [field: string]: unknown;
}

/** One message of the conversation, in the Ollama chat form. */
export interface ModelMessage {
  role: "system" | "user" | "assistant" | "tool";
  content: string;
  thinking?: string;
  tool_calls?: ModelToolCall[];
  tool_name?: string;
}

/** What the project probe found. */
export interface ProjectFacts {
  os: string;
  root: string;
  branch?: string;
  files: string[];
  notes?: { file: string; text: string };
}

export const CONTEXT_CAP = 32768;
export const CONTEXT_DEFAULT = 8192;
export const TRIM_SHARE = 0.8;
export const TRIM_KEEP = 4;
export const TRIM_LONGER_THAN = 200;
export const TRIMMED = "[salida omitida para ahorrar contexto]";
export const TRIM_NOTICE = "El contexto se estaba llenando: se omitieron salidas antiguas de herramientas.";

/** The facts when the probe gave nothing. */
export function defaultFacts(cwd: string): ProjectFacts {
  return { os: "Unix", root: cwd, files: [] };
}

/**
 * The POSIX probe cuts the instructions at 6000 bytes, which may split a
 * character; its bytes then arrive as one U+FFFD at the end, dropped here.
 */
function endOnCharacter(text: string): string {
  if (!text.endsWith("\ufffd") || new TextEncoder().encode(text).length < NOTES_BYTES - 2) return text;
  return text.slice(0, -1);
}

export const NOTES_BYTES = 6000;

/** Reads the probe's output: five pieces between separator lines. */
export function parseProbe(stdout: string, cwd: string): ProjectFacts {
  const pieces = stdout.split(SEP).map((p) => p.trim());
  const [os = "", root = "", branch = "", files = "", notes = ""] = pieces;
  const facts: ProjectFacts = {
    os: os || "Unix",
    root: root || cwd,
    files: files.split("\n").map((l) => l.replace(/\r$/, "")).filter((l) => l.trim() !== ""),
  };
  if (branch) facts.branch = branch;
  if (notes) {
    const lines = notes.split("\n");
    facts.notes = { file: lines[0].replace(/\r$/, ""), text: endOnCharacter(lines.slice(1).join("\n")) };
  }
  return facts;
}

/** The context size asked for: the model's own, 8192 when unknown, at most 32768. */
export function contextSize(contextLength: number | null | undefined): number {
  const own = typeof contextLength === "number" && contextLength > 0 ? contextLength : CONTEXT_DEFAULT;
  return Math.min(own, CONTEXT_CAP);
}

/** Today in UTC as year-month-day. */
export function utcDate(now: number): string {
  return new Date(now).toISOString().slice(0, 10);
}

export interface PromptInput {
  facts: ProjectFacts;
  mode: string;
  usesTools: boolean;
  instructions?: string;
  now: number;
}

/** The system message, rebuilt for every request. */
export function buildSystemPrompt({ facts, mode, usesTools, instructions, now }: PromptInput): string {
  const lines = [
    "You are a coding agent working inside the user's project through Velto, a desktop app.",
    "Answer in the language the user writes in. Be concise and direct; use Markdown for code.",
  ];
  if (usesTools) {
    lines.push(
      "",
      "How to work:",
      "- Use the tools to look at the project before answering questions about it. Don't guess file contents.",
      "- Read a file before editing it. Make small, precise edits with edit_file; old_string must match the file exactly.",
      "- Use run_command for builds, tests and git. Commands run in the project root.",
      "- Paths are relative to the project root.",
    );
    if (facts.os.startsWith("Windows")) {
      lines.push(
        "- This machine runs Windows: run_command runs Windows PowerShell 5.1, not bash. Use PowerShell syntax (e.g. `;` instead of `&&`).",
      );
    }
    lines.push("- When the task is done, reply with a short summary of what you did, without calling tools.");
    if (mode === "plan") lines.push("- You are in read-only mode: you can look at the project but not change files or run commands.");
  } else {
    lines.push("", "You can't use tools in this conversation: answer from what the user tells you.");
  }
  lines.push("", "Environment:", `- Project root: ${facts.root}`, `- System: ${facts.os}`, `- Date: ${utcDate(now)}`);
  if (facts.branch) lines.push(`- Git branch: ${facts.branch}`);
  if (facts.files.length > 0) {
    lines.push("", `Project files (first ${facts.files.length}):`, ...facts.files.map((f) => "  " + f));
  }
  if (facts.notes) lines.push("", `Project instructions from ${facts.notes.file}:`, facts.notes.text);
  if (instructions && usesTools) lines.push("", instructions);
  return lines.join("\n");
}

export interface RequestBody {
  model: string;
  messages: ModelMessage[];
  tools?: ToolDefinition[];
  think?: true;
  options: { num_ctx: number };
  stream?: true;
}

/** One step's request: the system prompt, the conversation, the tools when the model uses them. */
export function buildRequestBody(args: {
  model: string;
  system: string;
  messages: readonly ModelMessage[];
  tools?: ToolDefinition[];
  thinks: boolean;
  numCtx: number;
}): RequestBody {
  const body = { model: args.model, messages: [{ role: "system", content: args.system }, ...args.messages] } as RequestBody;
  if (args.tools) body.tools = args.tools;
  if (args.thinks) body.think = true;
  body.options = { num_ctx: args.numCtx };
  return body;
}

/** The body's size estimate in tokens: all message text divided by 4. */
export function estimateTokens(body: RequestBody): number {
  let n = 0;
  for (const m of body.messages) n += m.content.length;
  return n / 4;
}

/**
 * Replaces the long outputs of all but the last 4 tool messages once the
 * context in use reaches 80 % of its size. Gives the same list when nothing changed.
 */
export function trimContext(messages: ModelMessage[], lastTokens: number, size: number): ModelMessage[] {
  if (lastTokens < TRIM_SHARE * size) return messages;
  const tools: number[] = [];
  messages.forEach((m, i) => m.role === "tool" && tools.push(i));
  let out: ModelMessage[] | null = null;
  for (const i of tools.slice(0, Math.max(0, tools.length - TRIM_KEEP))) {
    if (messages[i].content.length > TRIM_LONGER_THAN) {
      out ??= messages.slice();
      out[i] = { ...messages[i], content: TRIMMED };
    }
  }
  return out ?? messages;
}
