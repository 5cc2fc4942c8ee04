// The built-in agent's tools: one record per tool, in the order the model sees
// them. A new tool is a file of its own and one line of this list.
import { editFile } from "./edit_file";
import { listFiles } from "./list_files";
import { readFile } from "./read_file";
import { runCommand } from "./run_command";
import { search } from "./search";
import { definitionOf, type LocalTool, type ShownCall, type ToolDefinition } from "./tool";
import { writeFile } from "./write_file";
import type { ToolRow } from "../../../engine/types";

export type { LocalTool, ToolDefinition } from "./tool";
export { scriptOf } from "./tool";

export const LOCAL_TOOLS: readonly LocalTool[] = [readFile, listFiles, search, editFile, writeFile, runCommand];

export const PROJECT_TOOLS: readonly ToolDefinition[] = LOCAL_TOOLS.map(definitionOf);

/** The tool of that name, if there is one. */
export function toolNamed(name: string): LocalTool | undefined {
  return LOCAL_TOOLS.find((t) => t.name === name);
}

/** The tools offered in a mode: only the read-only ones in "plan". */
export function projectToolsFor(mode: string): ToolDefinition[] {
  return PROJECT_TOOLS.filter((_, i) => mode !== "plan" || !LOCAL_TOOLS[i].writes);
}

/** The name and input under which the transcript shows a project tool call. */
export function shownCall(name: string, args: Record<string, unknown>, resolved: string | undefined): ShownCall {
  return toolNamed(name)?.shown(args, resolved) ?? { name, input: args };
}

/** The transcript's row of a call shown under the name of a tool that has a row of its own. */
export function ownToolRow(name: string, input: Record<string, unknown>, cwd: string | undefined): ToolRow | undefined {
  return toolNamed(name)?.row?.(input, cwd);
}

export const BRAIN_PREFIX = "mcp__velto-brain__";

/** A brain tool descriptor (as the core lists it) as a tool definition of the request. */
export function brainToolDefinition(descriptor: Record<string, unknown>): ToolDefinition {
  const schema = (descriptor.inputSchema ?? {}) as { properties?: unknown; required?: unknown };
  return {
    type: "function",
    function: {
      name: String(descriptor.name ?? ""),
      description: String(descriptor.description ?? ""),
      parameters: {
        type: "object",
        properties: (schema.properties && typeof schema.properties === "object" ? schema.properties : {}) as Record<
          string,
          { type: string; description: string }
        >,
        required: Array.isArray(schema.required) ? schema.required.filter((r): r is string => typeof r === "string") : [],
      },
    },
  };
}
