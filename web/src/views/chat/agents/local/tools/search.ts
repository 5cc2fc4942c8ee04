// search: lines of the project's files that match a regular expression.
import { posixQuote as shQuote, powershellQuote as psQuote } from "../../../../../lib/quote";
import { AWK_CUT, PS_CUT, PS_OUT, psGuard, shGuard, shPath, type Guard } from "../script_pieces";
import { asText, defined, text, type ScriptedTool } from "./tool";

export type SearchScript = (pattern: string, path?: string, guard?: Guard) => string;

export const search: ScriptedTool<SearchScript> = {
  name: "search",
  description: "Search file contents with a regular expression. Returns matching lines as path:line:text.",
  parameters: {
    pattern: { type: "string", description: "Regular expression" },
    path: { type: "string", description: "Directory or file to search in (default: the whole project)" },
  },
  required: ["pattern"],
  writes: false,
  readsSkills: true,
  scripts: {
    posix(pattern, path, guard) {
      const where = path ? shPath(path) : ".";
      const pat = shQuote(pattern);
      return (
        (path ? shGuard(path, guard) : "") +
        `if command -v rg >/dev/null 2>&1; then rg -n --no-heading --color never -m 50 -e ${pat} -- ${where}; ` +
        `else grep -rnE --exclude-dir=.git --exclude-dir=node_modules -e ${pat} -- ${where}; fi | ` +
        `LC_ALL=C awk '${AWK_CUT} NR <= 200 { print cut($0, 400) } NR >= 200 { exit }'`
      );
    },
    powershell(pattern, path, guard) {
      return [
        PS_OUT,
        PS_CUT,
        (path ? psGuard(path, guard) : "") + `$pat = ${psQuote(pattern)}`,
        path ? `$p = Velto-Path ${psQuote(path)}` : "$p = (Get-Location).ProviderPath",
        "if (Get-Command rg -ErrorAction SilentlyContinue) {",
        "  rg -n --no-heading --color never -m 50 -e $pat -- $p 2>$null | Select-Object -First 200 | ForEach-Object { Velto-Out (Velto-Cut $_ 400) }",
        "} else {",
        "  $here = (Get-Location).ProviderPath.TrimEnd('\\') + '\\'",
        "  if (Test-Path -LiteralPath $p -PathType Leaf) { $items = @(Get-Item -LiteralPath $p -Force) }",
        "  else { $items = Get-ChildItem -LiteralPath $p -Recurse -File -Force -ErrorAction SilentlyContinue | Where-Object { $_.FullName -notmatch '[\\\\/](\\.git|node_modules)([\\\\/]|$)' } }",
        "  $items | Select-String -Pattern $pat -CaseSensitive -ErrorAction SilentlyContinue | Select-Object -First 200 | ForEach-Object {",
        "    $f = $_.Path",
        "    if ($f.StartsWith($here, [StringComparison]::OrdinalIgnoreCase)) { $f = $f.Substring($here.Length) }",
        "    Velto-Out (Velto-Cut ($f.Replace('\\', '/') + ':' + $_.LineNumber + ':' + $_.Line) 400)",
        "  }",
        "}",
      ].join("\n");
    },
  },
  shown: (args, resolved) => ({ name: "Grep", input: defined({ pattern: text(args.pattern), path: resolved }) }),
  async run(t) {
    const pattern = asText(t.args.pattern);
    if (pattern === "") return t.fail("missing pattern");
    const run = await t.guarded((g) => t.script(pattern, t.path, g));
    if (typeof run === "string") return run;
    const out = run.stdout.trim();
    const err = run.stderr.trim();
    if (out === "" && err !== "") return t.fail(err);
    return t.finish(out, out === "" ? "Sin coincidencias." : out);
  },
};
