// The scripts the session itself runs on the project's machine, one set for
// POSIX shells and one for Windows PowerShell: the probe and the existence
// check. Each tool brings its own scripts in its record.
import { powershellQuote as psQuote } from "../../../../lib/quote";
import { psGuard, shGuard, shPath, PS_CUT, PS_LISTING, PS_OUT, type Guard } from "./script_pieces";

export type MachineKind = "posix" | "windows";

/** The scripts the session runs on one kind of machine. */
export interface MachineScripts {
  kind: MachineKind;
  /** The file's bytes in base64 and exit 0 when it is a regular file; else exit 3. */
  exists(path: string, guard?: Guard): string;
  probe: string;
}

/** Exit code of `exists` for a path that is not a regular file. */
export const MISSING_CODE = 3;
export const SEP = "__VELTO_SEP__";

// ---------------------------------------------------------------- POSIX

export const POSIX_PROBE = [
  "uname -s",
  "echo __VELTO_SEP__",
  "pwd",
  "echo __VELTO_SEP__",
  "git rev-parse --abbrev-ref HEAD 2>/dev/null",
  "echo __VELTO_SEP__",
  "{ git ls-files --cached --others --exclude-standard 2>/dev/null || find . -maxdepth 3 -type f -not -path '*/.*' -not -path '*/node_modules/*' | sed 's|^\\./||'; } | head -150",
  "echo __VELTO_SEP__",
  'for f in AGENTS.md CLAUDE.md; do if [ -f "$f" ]; then echo "$f"; head -c 6000 "$f"; break; fi; done',
].join("; ");

export const posixScripts: MachineScripts = {
  kind: "posix",
  exists(path, guard) {
    const q = shPath(path);
    return shGuard(path, guard) + `if [ -f ${q} ]; then base64 < ${q}; else exit ${MISSING_CODE}; fi`;
  },
  probe: POSIX_PROBE,
};

// ---------------------------------------------------------------- PowerShell

export const POWERSHELL_PROBE = [
  PS_OUT,
  PS_CUT,
  "Velto-Out 'Windows (PowerShell)'",
  "Velto-Out '__VELTO_SEP__'",
  "Velto-Out (Get-Location).ProviderPath.Replace('\\', '/')",
  "Velto-Out '__VELTO_SEP__'",
  "if (Get-Command git -ErrorAction SilentlyContinue) { $b = git rev-parse --abbrev-ref HEAD 2>$null; if ($b) { Velto-Out \"$b\" } }",
  "Velto-Out '__VELTO_SEP__'",
  PS_LISTING,
  "$files | Select-Object -First 150 | ForEach-Object { Velto-Out $_ }",
  "Velto-Out '__VELTO_SEP__'",
  "foreach ($f in 'AGENTS.md', 'CLAUDE.md') {",
  "  if (Test-Path -LiteralPath $f -PathType Leaf) {",
  "    Velto-Out $f",
  "    [Console]::Out.Write((Velto-Cut ([IO.File]::ReadAllText((Velto-Path $f))) 6000))",
  "    break",
  "  }",
  "}",
].join("\n");

export const powershellScripts: MachineScripts = {
  kind: "windows",
  exists(path, guard) {
    return [
      psGuard(path, guard) + `$p = Velto-Path ${psQuote(path)}`,
      `if (-not [IO.File]::Exists($p)) { exit ${MISSING_CODE} }`,
      "[Console]::Out.Write([Convert]::ToBase64String([IO.File]::ReadAllBytes($p)))",
    ].join("\n");
  },
  probe: POWERSHELL_PROBE,
};

export function scriptsFor(os: MachineKind): MachineScripts {
  return os === "windows" ? powershellScripts : posixScripts;
}
