// The pieces the tool scripts are built from: the path guard, line cutting and
// the project listing, for POSIX shells and for Windows PowerShell. Every
// value from the model reaches a script inside single quotes.
import { posixQuote as shQuote, powershellQuote as psQuote } from "../../../../lib/quote";

/**
 * Printed (with exit code 86) by a guarded script whose path turned out to lie
 * outside; the path it leads to goes to the error output.
 */
export const OUTSIDE_MARK = "__VELTO_OUTSIDE__";
export const OUTSIDE_CODE = 86;

/**
 * A path check done on the machine: the script first resolves symbolic links
 * in the target and in the project folder, and stops with OUTSIDE_MARK unless
 * the target lies inside the project folder or one of `roots`.
 */
export interface Guard {
  roots: readonly string[];
  /** Print OUTSIDE_MARK as the first line and go on, in place of stopping. */
  report?: boolean;
}

export const digits = (n: number) => String(Math.max(0, Math.min(Math.trunc(n) || 0, 1e9)));

/** The parent folder of a normalised path, or "" when it has none. */
export function parentOf(p: string): string {
  const at = p.lastIndexOf("/");
  if (at < 0) return "";
  if (at === 0) return "/";
  if (/^[A-Za-z]:\/$/.test(p.slice(0, at + 1)) && at === 2) return p.slice(0, 3);
  return p.slice(0, at);
}

// ---------------------------------------------------------------- POSIX

/** A path for a POSIX script: quoted, with a leading "~/" left outside the quotes. */
export function shPath(p: string): string {
  if (p === "~") return "~";
  if (p.startsWith("~/")) return "~/" + shQuote(p.slice(2));
  return shQuote(p);
}

// Real path of $1 (which need not exist): links followed, existing folders
// resolved with `cd -P`, the missing tail kept.
const SH_REAL =
  "vr() { p=$1 t= n=0; while :; do " +
  "if [ -L \"$p\" ] && [ $n -lt 40 ]; then n=$((n+1)); l=$(readlink -- \"$p\") || break; " +
  "case $l in /*) p=$l ;; *) d=${p%/*}; [ \"$d\" = \"$p\" ] && d=.; p=$d/$l ;; esac; " +
  "elif [ -d \"$p\" ]; then p=$(cd -P -- \"$p\" 2>/dev/null && pwd -P) || p=/; break; " +
  "else case $p in */*) ;; *) p=./$p ;; esac; t=/${p##*/}$t; p=${p%/*}; [ -n \"$p\" ] || p=/; fi; done; " +
  "r=${p%/}$t; printf '%s' \"${r:-/}\"; }; " +
  "vin() { [ \"$1\" = \"$2\" ] && return 0; case $1 in \"${2%/}\"/*) return 0 ;; esac; return 1; }";

export function shGuard(path: string, guard?: Guard): string {
  if (!guard) return "";
  const checks = ['vin "$F" "$(pwd -P)"', ...guard.roots.map((r) => `vin "$F" "$(vr ${shPath(r)})"`)];
  const tell = `printf '%s\\n' "$F" >&2; echo ${OUTSIDE_MARK}`;
  const act = guard.report ? `{ ${tell}; }` : `{ ${tell}; exit ${OUTSIDE_CODE}; }`;
  return `${SH_REAL}\nF=$(vr ${shPath(path)})\n${checks.join(" || ")} || ${act}\n`;
}

// Cuts a line to N characters (UTF-8 code points; bytes that start no
// character count with the one before), for awk run with LC_ALL=C.
export const AWK_CUT =
  "function cut(x, m,   i, k, len) { if (length(x) <= m) return x; k = 0; len = length(x); " +
  "for (i = 1; i <= len; i++) if (substr(x, i, 1) !~ /[\\200-\\277]/) { k++; if (k > m) return substr(x, 1, i - 1) } return x }";

export const SH_LISTING =
  "{ git ls-files --cached --others --exclude-standard 2>/dev/null || find . -type f -not -path '*/.*' -not -path '*/node_modules/*' | sed 's|^\\./||'; }";

// ---------------------------------------------------------------- PowerShell

export const PS_CUT =
  "function Velto-Cut([string]$t, [int]$n) { if ($t.Length -le $n) { return $t }; $k = $n; " +
  "if ([char]::IsHighSurrogate($t[$n - 1])) { $k = $n - 1 }; $t.Substring(0, $k) }";

export const PS_OUT = "function Velto-Out([string]$t) { [Console]::Out.Write($t + \"`n\") }";

// Real path: each existing piece looked at in turn, a symbolic link or a
// junction replaced by its target and the walk started again.
const PS_REAL = [
  "function Velto-Real([string]$p) {",
  "  $p = [IO.Path]::GetFullPath($p)",
  "  for ($n = 0; $n -lt 40; $n++) {",
  "    $root = [IO.Path]::GetPathRoot($p)",
  "    $parts = @($p.Substring($root.Length).Split([char[]]'\\/', [StringSplitOptions]::RemoveEmptyEntries))",
  "    $cur = $root; $hop = $null",
  "    for ($i = 0; $i -lt $parts.Count; $i++) {",
  "      $cur = [IO.Path]::Combine($cur, $parts[$i])",
  "      $item = Get-Item -LiteralPath $cur -Force -ErrorAction SilentlyContinue",
  "      if ($null -eq $item) { break }",
  "      if ($item.LinkType -and $item.Target) {",
  "        $hop = [IO.Path]::GetFullPath([IO.Path]::Combine([IO.Path]::GetDirectoryName($cur), @($item.Target)[0]))",
  "        if ($i + 1 -lt $parts.Count) { $hop = [IO.Path]::Combine([string[]](@($hop) + $parts[($i + 1)..($parts.Count - 1)])) }",
  "        break",
  "      }",
  "    }",
  "    if ($null -eq $hop) { break }",
  "    $p = $hop",
  "  }",
  "  $p.Replace('\\', '/')",
  "}",
  "function Velto-In([string]$f, [string]$d) { $f = $f.TrimEnd('/'); $d = $d.TrimEnd('/'); " +
    "($f -ieq $d) -or $f.StartsWith($d + '/', [StringComparison]::OrdinalIgnoreCase) }",
].join("\n");

export function psGuard(path: string, guard?: Guard): string {
  if (!guard) return "";
  const checks = [
    "(Velto-In $F (Velto-Real (Get-Location).ProviderPath))",
    ...guard.roots.map((r) => `(Velto-In $F (Velto-Real (Velto-Path ${psQuote(r)})))`),
  ];
  return (
    `${PS_REAL}\n$F = Velto-Real (Velto-Path ${psQuote(path)})\n` +
    `if (-not (${checks.join(" -or ")})) { [Console]::Error.Write($F + "\`n"); [Console]::Out.Write("${OUTSIDE_MARK}\`n")${guard.report ? "" : `; exit ${OUTSIDE_CODE}`} }\n`
  );
}

export const PS_LISTING = [
  "$files = $null",
  "if (Get-Command git -ErrorAction SilentlyContinue) {",
  "  $files = @(git ls-files --cached --others --exclude-standard 2>$null)",
  "  if ($LASTEXITCODE -ne 0) { $files = $null }",
  "}",
  "if ($null -eq $files) {",
  "  $base = (Get-Location).ProviderPath.TrimEnd('\\') + '\\'",
  "  $files = @(Get-ChildItem -Recurse -File -Force -ErrorAction SilentlyContinue | ForEach-Object { $_.FullName.Substring($base.Length).Replace('\\', '/') } |",
  "    Where-Object { $_ -notmatch '(^|/)\\.' -and $_ -notmatch '(^|/)node_modules/' })",
  "}",
].join("\n");
