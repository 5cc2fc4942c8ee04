// read_file: a text file of the project, its lines numbered.
import { powershellQuote as psQuote } from "../../../../../lib/quote";
import { AWK_CUT, digits, PS_CUT, PS_OUT, psGuard, shGuard, shPath, type Guard } from "../script_pieces";
import { wholeNumber } from "../text";
import { defined, PATH, text, type ScriptedTool } from "./tool";

export type ReadScript = (path: string, start: number, count: number, guard?: Guard) => string;

export const readFile: ScriptedTool<ReadScript> = {
  name: "read_file",
  description: "Read a text file of the project. Lines come numbered. Use offset/limit for long files.",
  parameters: {
    path: PATH,
    offset: { type: "integer", description: "First line to read (1-based)" },
    limit: { type: "integer", description: "How many lines to read (default 400)" },
  },
  required: ["path"],
  writes: false,
  needsPath: true,
  readsSkills: true,
  scripts: {
    posix(path, start, count, guard) {
      const q = shPath(path);
      return (
        shGuard(path, guard) +
        `if [ ! -f ${q} ]; then echo 'No existe el archivo' >&2; exit 1; fi\n` +
        `LC_ALL=C awk -v s=${digits(start)} -v n=${digits(count)} '${AWK_CUT} ` +
        `NR >= s && NR < s + n { printf "%6d\\t%s\\n", NR, cut($0, 2000) } ` +
        `END { if (NR > s + n - 1) printf "… (%d líneas en total)\\n", NR }' < ${q}`
      );
    },
    powershell(path, start, count, guard) {
      return [
        PS_OUT,
        PS_CUT,
        psGuard(path, guard) + `$p = Velto-Path ${psQuote(path)}`,
        "if (-not [IO.File]::Exists($p)) { [Console]::Error.WriteLine('No existe el archivo'); exit 1 }",
        `$s = ${digits(start)}; $n = ${digits(count)}; $i = 0`,
        "$o = New-Object Text.StringBuilder",
        "$r = New-Object IO.StreamReader($p, $true)",
        "try {",
        "  while ($null -ne ($l = $r.ReadLine())) {",
        "    $i++",
        "    if ($i -ge $s -and $i -lt $s + $n) { [void]$o.Append(('{0,6}' -f $i) + \"`t\" + (Velto-Cut $l 2000) + \"`n\") }",
        "  }",
        "} finally { $r.Close() }",
        "if ($i -gt $s + $n - 1) { [void]$o.Append(\"… ($i líneas en total)`n\") }",
        "[Console]::Out.Write($o.ToString())",
      ].join("\n");
    },
  },
  shown: (args, resolved) => ({ name: "Read", input: defined({ file_path: resolved ?? text(args.path), offset: args.offset, limit: args.limit }) }),
  async run(t) {
    const start = wholeNumber(t.args.offset, 1);
    const count = wholeNumber(t.args.limit, 400);
    const run = await t.guarded((g) => t.script(t.path as string, start, count, g));
    if (typeof run === "string") return run;
    if (run.code !== 0) return t.fail(run.stderr.trim() || "no se pudo leer");
    return t.finish(run.stdout, run.stdout === "" ? "(archivo vacío)" : run.stdout);
  },
};
