// The scripts that carry out the project tools on the project's machine, one
// set for POSIX shells and one for Windows PowerShell. Every value from the
// model reaches a script inside single quotes.
import { posixQuote as shQuote, powershellQuote as psQuote } from "../../../lib/quote";
import { globToRegex } from "./paths";

/**
 * Printed (with exit code 86) by a guarded script whose path turned out to lie
 * outside; the path it leads to goes to the error output.
 */
export const OUTSIDE_MARK = "__VELTO_OUTSIDE__";
export const OUTSIDE_CODE = 86;
/** Exit code of `exists` for a path that is not a regular file. */
export const MISSING_CODE = 3;
export const SEP = "__VELTO_SEP__";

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

export interface ToolScripts {
  kind: "posix" | "windows";
  read(path: string, start: number, count: number, guard?: Guard): string;
  /** The file's bytes in base64 and exit 0 when it is a regular file; else exit 3. */
  exists(path: string, guard?: Guard): string;
  list(glob?: string): string;
  search(pattern: string, path?: string, guard?: Guard): string;
  /** Writes standard input to the file, making its folder first. */
  write(path: string, guard?: Guard): string;
  probe: string;
}

const digits = (n: number) => String(Math.max(0, Math.min(Math.trunc(n) || 0, 1e9)));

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

function shGuard(path: string, guard?: Guard): string {
  if (!guard) return "";
  const checks = ['vin "$F" "$(pwd -P)"', ...guard.roots.map((r) => `vin "$F" "$(vr ${shPath(r)})"`)];
  const tell = `printf '%s\\n' "$F" >&2; echo ${OUTSIDE_MARK}`;
  const act = guard.report ? `{ ${tell}; }` : `{ ${tell}; exit ${OUTSIDE_CODE}; }`;
  return `${SH_REAL}\nF=$(vr ${shPath(path)})\n${checks.join(" || ")} || ${act}\n`;
}

// Cuts a line to N characters (UTF-8 code points; bytes that start no
// character count with the one before), for awk run with LC_ALL=C.
const AWK_CUT =
  "function cut(x, m,   i, k, len) { if (length(x) <= m) return x; k = 0; len = length(x); " +
  "for (i = 1; i <= len; i++) if (substr(x, i, 1) !~ /[\\200-\\277]/) { k++; if (k > m) return substr(x, 1, i - 1) } return x }";

const SH_LISTING =
  "{ git ls-files --cached --others --exclude-standard 2>/dev/null || find . -type f -not -path '*/.*' -not -path '*/node_modules/*' | sed 's|^\\./||'; }";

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

export const posixScripts: ToolScripts = {
  kind: "posix",
  read(path, start, count, guard) {
    const q = shPath(path);
    return (
      shGuard(path, guard) +
      `if [ ! -f ${q} ]; then echo 'No existe el archivo' >&2; exit 1; fi\n` +
      `LC_ALL=C awk -v s=${digits(start)} -v n=${digits(count)} '${AWK_CUT} ` +
      `NR >= s && NR < s + n { printf "%6d\\t%s\\n", NR, cut($0, 2000) } ` +
      `END { if (NR > s + n - 1) printf "… (%d líneas en total)\\n", NR }' < ${q}`
    );
  },
  exists(path, guard) {
    const q = shPath(path);
    return shGuard(path, guard) + `if [ -f ${q} ]; then base64 < ${q}; else exit ${MISSING_CODE}; fi`;
  },
  list(glob) {
    const filter = glob ? ` | grep -E -e ${shQuote(globToRegex(glob))}` : "";
    return `${SH_LISTING}${filter} | head -500`;
  },
  search(pattern, path, guard) {
    const where = path ? shPath(path) : ".";
    const pat = shQuote(pattern);
    return (
      (path ? shGuard(path, guard) : "") +
      `if command -v rg >/dev/null 2>&1; then rg -n --no-heading --color never -m 50 -e ${pat} -- ${where}; ` +
      `else grep -rnE --exclude-dir=.git --exclude-dir=node_modules -e ${pat} -- ${where}; fi | ` +
      `LC_ALL=C awk '${AWK_CUT} NR <= 200 { print cut($0, 400) } NR >= 200 { exit }'`
    );
  },
  write(path, guard) {
    const parent = parentOf(path);
    const mk = parent ? `mkdir -p -- ${shPath(parent)} && ` : "";
    return shGuard(path, guard) + `${mk}cat > ${shPath(path)}`;
  },
  probe: POSIX_PROBE,
};

// ---------------------------------------------------------------- PowerShell

const PS_CUT =
  "function Velto-Cut([string]$t, [int]$n) { if ($t.Length -le $n) { return $t }; $k = $n; " +
  "if ([char]::IsHighSurrogate($t[$n - 1])) { $k = $n - 1 }; $t.Substring(0, $k) }";

const PS_OUT = "function Velto-Out([string]$t) { [Console]::Out.Write($t + \"`n\") }";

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

function psGuard(path: string, guard?: Guard): string {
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

const PS_LISTING = [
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

export const powershellScripts: ToolScripts = {
  kind: "windows",
  read(path, start, count, guard) {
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
  exists(path, guard) {
    return [
      psGuard(path, guard) + `$p = Velto-Path ${psQuote(path)}`,
      `if (-not [IO.File]::Exists($p)) { exit ${MISSING_CODE} }`,
      "[Console]::Out.Write([Convert]::ToBase64String([IO.File]::ReadAllBytes($p)))",
    ].join("\n");
  },
  list(glob) {
    const filter = glob ? ` | Where-Object { $_ -match ${psQuote(globToRegex(glob))} }` : "";
    return [PS_OUT, PS_LISTING, `$files${filter} | Select-Object -First 500 | ForEach-Object { Velto-Out $_ }`].join("\n");
  },
  search(pattern, path, guard) {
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
  write(path, guard) {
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
  probe: POWERSHELL_PROBE,
};

export function scriptsFor(os: "posix" | "windows"): ToolScripts {
  return os === "windows" ? powershellScripts : posixScripts;
}
