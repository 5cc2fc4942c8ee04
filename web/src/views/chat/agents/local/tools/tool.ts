// What one tool of the built-in agent is: how the model sees it, what it may
// change, the scripts that carry it out and how its call and result read.
import type { RunOutput } from "../../../../../lib/commands";
import type { ToolCall, ToolRow } from "../../../engine/types";
import type { MachineKind } from "../scripts";
import type { Guard } from "../script_pieces";

/** One parameter of a tool, as the model sees it. */
export interface ToolParameter {
  type: string;
  description: string;
}

/** A tool definition of the chat request. */
export interface ToolDefinition {
  type: "function";
  function: {
    name: string;
    description: string;
    parameters: { type: "object"; properties: Record<string, ToolParameter>; required: string[] };
  };
}

/** The name and input under which the transcript shows a call. */
export interface ShownCall {
  name: string;
  input: Record<string, unknown>;
}

/** The file a changing tool works on, as it stood before the call. */
export interface FileBefore {
  existed: boolean;
  /** Its text (CRLF read as LF on Windows); "" when it did not exist. */
  text: string;
  /** Whether it came back cut, as a large file does. */
  truncated: boolean;
  /** Whether it decoded as UTF-8. */
  utf8: boolean;
}

/** What a tool's run gets from the session: its call, the machine and the card. `S` is the type of its script builder. */
export interface ToolRun<S = unknown> {
  args: Record<string, unknown>;
  /** The path argument resolved against the project root, when given. */
  path: string | undefined;
  /** Its own script builder for the project's machine. */
  script: S;
  exec(script: string, options?: { stdin?: string; timeoutMs?: number }): Promise<RunOutput>;
  /** Runs a guarded script; a path found outside asks, then runs it unguarded. A denial comes back as text. */
  guarded(make: (guard?: Guard) => string, options?: { timeoutMs?: number }): Promise<RunOutput | string>;
  /** The guard of a write: none when the path is known to lie outside. */
  writeGuard: Guard | undefined;
  /** For a changing tool: the file's new text, and whether it is written with CRLF. */
  newText: string;
  crlf: boolean;
  update(patch: Partial<ToolCall>): void;
  /** Marks the card failed and answers the model's error text. */
  fail(message: string): string;
  /** Marks the card done (showing `shown`) and answers `model`, cut. */
  finish(shown: string | undefined, model: string): string;
}

/** One tool of the built-in agent. `S` is the type of its script builder. */
export interface LocalTool<S = unknown> {
  name: string;
  description: string;
  parameters: Record<string, ToolParameter>;
  required: string[];
  /** Changes the project: refused in plan mode, asked for in manual mode. */
  writes: boolean;
  /** Asked for in acceptEdits mode as well. */
  asksOnAcceptEdits?: boolean;
  /** Fails with "missing path" without a path. */
  needsPath?: boolean;
  /** May read the skill folders as well as the project. */
  readsSkills?: boolean;
  /** For a tool that changes one file: its new text from the old one, or the error for the model. */
  change?(before: FileBefore, args: Record<string, unknown>): { text: string } | { error: string };
  /** The scripts that carry it out on a POSIX and on a Windows machine. */
  scripts?: { posix: S; powershell: S };
  /** How the transcript shows a call: as one of claude's tools, whose rows the transcript has, or under its own name with `row`. */
  shown(args: Record<string, unknown>, resolved: string | undefined): ShownCall;
  /** Its own row in the transcript, for a tool whose calls are shown under its name. */
  row?(input: Record<string, unknown>, cwd: string | undefined): ToolRow;
  run(t: ToolRun<S>): Promise<string>;
}

/** A tool that brings its own scripts. */
export type ScriptedTool<S> = LocalTool<S> & { scripts: { posix: S; powershell: S } };

/** A tool's own script builder for a kind of machine; none for a tool without scripts. */
export function scriptOf<S>(tool: LocalTool<S>, machine: MachineKind): S | undefined {
  return tool.scripts?.[machine === "windows" ? "powershell" : "posix"];
}

/** A tool as a definition of the chat request. */
export function definitionOf(tool: LocalTool): ToolDefinition {
  return {
    type: "function",
    function: { name: tool.name, description: tool.description, parameters: { type: "object", properties: tool.parameters, required: tool.required } },
  };
}

export const PATH: ToolParameter = { type: "string", description: "File path, relative to the project root" };

/** An argument as text; undefined stays undefined. */
export const text = (v: unknown) => (typeof v === "string" ? v : v === undefined ? undefined : String(v));

/** An argument as text; undefined and null read as "". */
export const asText = (v: unknown) => (typeof v === "string" ? v : v === undefined || v === null ? "" : String(v));

/** The object without its undefined members. */
export const defined = (o: Record<string, unknown>) =>
  Object.fromEntries(Object.entries(o).filter(([, v]) => v !== undefined)) as Record<string, unknown>;
