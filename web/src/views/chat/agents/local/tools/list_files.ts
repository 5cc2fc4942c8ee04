// list_files: the project's files, filtered by an optional glob.
import { posixQuote as shQuote, powershellQuote as psQuote } from "../../../../../lib/quote";
import { globToRegex } from "../paths";
import { PS_LISTING, PS_OUT, SH_LISTING } from "../script_pieces";
import type { ScriptedTool } from "./tool";

export type ListScript = (glob?: string) => string;

export const listFiles: ScriptedTool<ListScript> = {
  name: "list_files",
  description: "List the project's files (git-tracked or not ignored). Optional glob to filter, like 'src/**/*.ts'.",
  parameters: { pattern: { type: "string", description: "Glob to filter paths, e.g. '*.json' or 'src/**/*.tsx'" } },
  required: [],
  writes: false,
  scripts: {
    posix(glob) {
      const filter = glob ? ` | grep -E -e ${shQuote(globToRegex(glob))}` : "";
      return `${SH_LISTING}${filter} | head -500`;
    },
    powershell(glob) {
      const filter = glob ? ` | Where-Object { $_ -match ${psQuote(globToRegex(glob))} }` : "";
      return [PS_OUT, PS_LISTING, `$files${filter} | Select-Object -First 500 | ForEach-Object { Velto-Out $_ }`].join("\n");
    },
  },
  shown: (args) => ({ name: "Glob", input: { pattern: typeof args.pattern === "string" && args.pattern ? args.pattern : "*" } }),
  async run(t) {
    const run = await t.exec(t.script(typeof t.args.pattern === "string" ? t.args.pattern : undefined));
    const out = run.stdout.trim();
    return t.finish(out, out === "" ? "No hay archivos que coincidan." : out);
  },
};
