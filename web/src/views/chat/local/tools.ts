// The six project tools as the model sees them, and how the transcript shows them.

/** A tool definition of the chat request. */
export interface ToolDefinition {
  type: "function";
  function: {
    name: string;
    description: string;
    parameters: { type: "object"; properties: Record<string, { type: string; description: string }>; required: string[] };
  };
}

const PATH = { type: "string", description: "File path, relative to the project root" };

function tool(
  name: string,
  description: string,
  properties: Record<string, { type: string; description: string }>,
  required: string[],
): ToolDefinition {
  return { type: "function", function: { name, description, parameters: { type: "object", properties, required } } };
}

export const PROJECT_TOOLS: readonly ToolDefinition[] = [
  tool(
    "read_file",
    "Read a text file of the project. Lines come numbered. Use offset/limit for long files.",
    {
      path: PATH,
      offset: { type: "integer", description: "First line to read (1-based)" },
      limit: { type: "integer", description: "How many lines to read (default 400)" },
    },
    ["path"],
  ),
  tool(
    "list_files",
    "List the project's files (git-tracked or not ignored). Optional glob to filter, like 'src/**/*.ts'.",
    { pattern: { type: "string", description: "Glob to filter paths, e.g. '*.json' or 'src/**/*.tsx'" } },
    [],
  ),
  tool(
    "search",
    "Search file contents with a regular expression. Returns matching lines as path:line:text.",
    {
      pattern: { type: "string", description: "Regular expression" },
      path: { type: "string", description: "Directory or file to search in (default: the whole project)" },
    },
    ["pattern"],
  ),
  tool(
    "edit_file",
    "Replace one exact piece of text in a file. old_string must appear exactly once: include enough surrounding lines to make it unique. Read the file first.",
    {
      path: PATH,
      old_string: { type: "string", description: "The exact text to replace, including whitespace" },
      new_string: { type: "string", description: "The text to put instead" },
    },
    ["path", "old_string", "new_string"],
  ),
  tool(
    "write_file",
    "Create a file, or overwrite it entirely, with the given content.",
    { path: PATH, content: { type: "string", description: "The full content of the file" } },
    ["path", "content"],
  ),
  tool(
    "run_command",
    "Run a shell command in the project root and get its output and exit code. For builds, tests, git and so on. Not for reading or editing files.",
    { command: { type: "string", description: "The shell command" } },
    ["command"],
  ),
];

export type ProjectTool = "read_file" | "list_files" | "search" | "edit_file" | "write_file" | "run_command";

export const WRITING_TOOLS: ReadonlySet<string> = new Set(["edit_file", "write_file", "run_command"]);

const PROJECT_TOOL_NAMES: ReadonlySet<string> = new Set(PROJECT_TOOLS.map((t) => t.function.name));

export function isProjectTool(name: string): name is ProjectTool {
  return PROJECT_TOOL_NAMES.has(name);
}

/** The tools offered in a mode: only the read-only ones in "plan". */
export function projectToolsFor(mode: string): ToolDefinition[] {
  return PROJECT_TOOLS.filter((t) => mode !== "plan" || !WRITING_TOOLS.has(t.function.name));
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

/** The name and input under which the transcript shows a project tool call. */
export function shownCall(
  name: string,
  args: Record<string, unknown>,
  resolved: string | undefined,
): { name: string; input: Record<string, unknown> } {
  const text = (v: unknown) => (typeof v === "string" ? v : v === undefined ? undefined : String(v));
  const defined = (o: Record<string, unknown>) =>
    Object.fromEntries(Object.entries(o).filter(([, v]) => v !== undefined)) as Record<string, unknown>;
  switch (name) {
    case "read_file":
      return { name: "Read", input: defined({ file_path: resolved ?? text(args.path), offset: args.offset, limit: args.limit }) };
    case "list_files":
      return { name: "Glob", input: { pattern: typeof args.pattern === "string" && args.pattern ? args.pattern : "*" } };
    case "search":
      return { name: "Grep", input: defined({ pattern: text(args.pattern), path: resolved }) };
    case "edit_file":
      return {
        name: "Edit",
        input: defined({ file_path: resolved ?? text(args.path), old_string: text(args.old_string), new_string: text(args.new_string) }),
      };
    case "write_file":
      return { name: "Write", input: defined({ file_path: resolved ?? text(args.path), content: text(args.content) }) };
    case "run_command":
      return { name: "Bash", input: defined({ command: text(args.command) }) };
    default:
      return { name, input: args };
  }
}
