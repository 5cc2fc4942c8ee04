// write_file: a file created or overwritten whole.
import { powershellQuote as psQuote } from "../../../../../lib/quote";
import { OUTSIDE_CODE, OUTSIDE_MARK, parentOf, psGuard, shGuard, shPath, type Guard } from "../script_pieces";
import { wellFormed } from "../text";
import { asText, defined, PATH, text, type ScriptedTool, type ToolRun } from "./tool";

/** Writes standard input to the file, making its folder first. */
export type WriteScript = (path: string, guard?: Guard) => string;

/** Writes the call's new text to its file: the error for the model, or null when written. */
export async function writeNewText(t: ToolRun<WriteScript>): Promise<string | null> {
  const stdin = t.crlf ? t.newText.replace(/\n/g, "\r\n") : t.newText;
  const run = await t.exec(t.script(t.path as string, t.writeGuard), { stdin: wellFormed(stdin) });
  if (run.code === OUTSIDE_CODE && run.stdout.startsWith(OUTSIDE_MARK)) return t.fail("the path now leads outside the project");
  if (run.code !== 0) return t.fail(run.stderr.trim() || "no se pudo escribir");
  return null;
}

export const writeFile: ScriptedTool<WriteScript> = {
  name: "write_file",
  description: "Create a file, or overwrite it entirely, with the given content.",
  parameters: { path: PATH, content: { type: "string", description: "The full content of the file" } },
  required: ["path", "content"],
  writes: true,
  needsPath: true,
  change: (_before, args) => ({ text: asText(args.content) }),
  scripts: {
    posix(path, guard) {
      const parent = parentOf(path);
      const mk = parent ? `mkdir -p -- ${shPath(parent)} && ` : "";
      return shGuard(path, guard) + `${mk}cat > ${shPath(path)}`;
    },
    powershell(path, guard) {
      return [
        psGuard(path, guard) + `$p = Velto-Path ${psQuote(path)}`,
        "try {",
        "  $d = [IO.Path]::GetDirectoryName($p)",
        "  if ($d) { [void][IO.Directory]::CreateDirectory($d) }",
        "  $f = [IO.File]::Open($p, [IO.FileMode]::Create, [IO.FileAccess]::Write)",
        "  try { $VeltoIn.CopyTo($f) } finally { $f.Close() }",
        "} catch { [Console]::Error.WriteLine($_.Exception.Message); exit 1 }",
      ].join("\n");
    },
  },
  shown: (args, resolved) => ({ name: "Write", input: defined({ file_path: resolved ?? text(args.path), content: text(args.content) }) }),
  async run(t) {
    const failed = await writeNewText(t);
    if (failed !== null) return failed;
    const lines = t.newText.split("\n").length;
    return t.finish(undefined, `Wrote ${asText(t.args.path)} (${lines} lines).`);
  },
};
