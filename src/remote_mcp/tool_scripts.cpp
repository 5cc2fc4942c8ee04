/*
 * Builds, as plain strings, the shell commands that read, write, list and search files on the
 * target; nothing is run here. Each builder picks PowerShell or POSIX sh from s.is_windows and
 * puts paths, patterns and globs through a quoting helper before joining them in. The two read
 * builders share print_file_script. Listing and search cap the number of lines they print.
 */
#include "remote_mcp/tool_scripts.hpp"

#include "remote_mcp/remote_paths.hpp"
#include "ssh/ssh_command.hpp"

namespace velto {

namespace {

// A script that prints a file through `ps_output` / `posix_output` (each
// given the quoted path), or fails with "File does not exist." and code 3.
std::string print_file_script(const RemoteSession& s, const std::string& path, const std::string& ps_output,
                              const std::string& posix_output) {
  if (s.is_windows) {
    return "$p = " + quote_powershell_path(path) +
           "\nif (Test-Path -LiteralPath $p -PathType Leaf) { " + ps_output +
           " } else { [Console]::Error.WriteLine('File does not exist.'); exit 3 }";
  }
  // The quoted path is appended last, so posix_output has to end where a file argument fits, as
  // "cat " and "base64 < " do.
  std::string q = quote_posix_path(path);
  return "[ -f " + q + " ] || { echo 'File does not exist.' >&2; exit 3; }; " + posix_output + q;
}

}  // namespace

std::string read_file_script(const RemoteSession& s, const std::string& path) {
  // ReadAllText decodes the file and drops a byte order mark, so this output suits reading but not
  // a byte-exact edit.
  return print_file_script(s, path, "[Console]::Out.Write([IO.File]::ReadAllText($p))", "cat ");
}

std::string read_file_base64_script(const RemoteSession& s, const std::string& path) {
  return print_file_script(s, path, "[Console]::Out.Write([Convert]::ToBase64String([IO.File]::ReadAllBytes($p)))",
                           "base64 < ");
}

std::string write_file_script(const RemoteSession& s, const std::string& path, std::size_t size,
                              const std::string& tmp_suffix) {
  const std::string n = std::to_string(size);
  if (s.is_windows) {
    // The whole input is held in memory and its length compared with the expected size before the
    // temporary file is created, so a cut transfer leaves the target untouched. File.Replace needs
    // an existing target, which is why a new file goes through Move instead.
    return "$p = " + quote_powershell_path(path) +
           "\n$d = Split-Path -Parent $p"
           "\nif ($d) { [IO.Directory]::CreateDirectory($d) | Out-Null }"
           "\n$ms = New-Object IO.MemoryStream; $VeltoIn.CopyTo($ms)"
           "\nif ($ms.Length -ne " + n + ") { [Console]::Error.WriteLine('could not write the file: the content arrived incomplete'); exit 1 }"
           "\n$t = $p + " + quote_powershell(tmp_suffix) +
           "\n[IO.File]::WriteAllBytes($t, $ms.ToArray())"
           "\nif (Test-Path -LiteralPath $p -PathType Leaf) { [IO.File]::Replace($t, $p, $null) } else { [IO.File]::Move($t, $p) }";
  }
  const std::string q = quote_posix_path(path);
  // Beside the target, so the final mv stays inside one folder and can be a plain rename.
  const std::string t = quote_posix_path(path + tmp_suffix);
  std::string script;
  // src/a.ts gives mkdir -p src; a.ts has no slash and /a.ts has it at position 0, so neither
  // needs a folder made.
  auto slash = path.rfind('/');
  if (slash != std::string::npos && slash != 0)
    script += "mkdir -p " + quote_posix_path(path.substr(0, slash)) + " || exit 1; ";
  // mv onto a folder would put the temporary file inside it instead of failing, so a folder is
  // refused first.
  script += "if [ -d " + q + " ]; then echo 'Is a directory' >&2; exit 1; fi; ";
  // A rename needs write permission on the folder, not on the file, so without this test a
  // read-only file would be replaced.
  script += "if [ -e " + q + " ] && [ ! -w " + q + " ]; then echo 'Permission denied' >&2; exit 1; fi; ";
  // The temporary copy keeps the old file's mode; the size check keeps a cut
  // input from replacing the file; a symbolic link is written through.
  script += "{ [ ! -f " + q + " ] || cp -p " + q + " " + t + " 2>/dev/null || :; } && cat > " + t +
            " && [ \"$(wc -c < " + t + " | tr -d ' ')\" = " + n + " ] && { if [ -L " + q +
            " ]; then cat " + t + " > " + q + " && rm -f " + t + "; else mv -f " + t + " " + q +
            "; fi; } || { rm -f " + t + "; exit 1; }";
  return script;
}

std::string list_files_script(const RemoteSession& s, const std::string& base) {
  if (s.is_windows) {
    return "Set-Location -LiteralPath " + quote_powershell_path(base) +
           "\n$f = $null"
           "\nif (Get-Command git -ErrorAction SilentlyContinue) { $f = git ls-files --cached --others "
           "--exclude-standard 2>$null; if ($LASTEXITCODE -ne 0) { $f = $null } }"
           "\nif ($null -eq $f) { $f = Get-ChildItem -Recurse -File -Name -ErrorAction SilentlyContinue | "
           "Where-Object { $_ -notmatch '(^|\\\\)(\\.|node_modules\\\\)' } | ForEach-Object { $_ -replace "
           "'\\\\', '/' } }"
           "\n$f | Select-Object -First 20000";
  }
  // The || looks at git's exit status, not its output: a repository with no files lists nothing,
  // while a folder outside a repository falls back to find. sed strips the leading ./ so both give
  // paths like src/a.ts.
  return "cd " + quote_posix_path(base) +
         " && { git ls-files --cached --others --exclude-standard 2>/dev/null || find . -type f -not "
         "-path '*/.*' -not -path '*/node_modules/*' | sed 's|^\\./||'; } | head -20000";
}

std::string grep_script(const RemoteSession& s, const GrepQuery& q) {
  if (s.is_windows) {
    const std::string d = q.path ? quote_powershell_path(*q.path) : "(Get-Location).ProviderPath";
    const std::string g = q.glob ? " -Include " + quote_powershell(*q.glob) : "";
    const std::string p = quote_powershell(q.pattern);
    // Select-String ignores case by default, so the switch is added when case matters, the reverse
    // of -i below.
    const std::string c = q.ignore_case ? "" : " -CaseSensitive";
    std::string tail;
    if (q.output_mode == "count")
      tail = "Group-Object Path | ForEach-Object { (Rel $_.Name) + ':' + $_.Count }";
    else if (q.output_mode == "files_with_matches")
      tail = "Select-Object -ExpandProperty Path -Unique | ForEach-Object { Rel $_ }";
    else
      tail = "ForEach-Object { $t = $_.Line; if ($t.Length -gt 400) { $t = $t.Substring(0, 400) }; "
             "(Rel $_.Path) + ':' + $_.LineNumber + ':' + $t }";
    std::string script =
        "$base = (Get-Location).ProviderPath.TrimEnd('\\') + '\\'\n"
        "function Rel($r) { if ($r.StartsWith($base)) { $r = $r.Substring($base.Length) }; $r -replace "
        "'\\\\', '/' }\n";
    // A bad pattern or a missing path is an error, not an empty search.
    if (q.path)
      script += "if (-not (Test-Path -LiteralPath " + d +
                ")) { [Console]::Error.WriteLine('No such file or folder: ' + " + d + "); exit 2 }\n";
    script += "try { [void][regex]::new(" + p +
              ") } catch { [Console]::Error.WriteLine('Invalid regular expression: ' + "
              "$_.Exception.InnerException.Message); exit 2 }\n";
    script += "Get-ChildItem -Path " + d + " -Recurse -File -Force" + g +
              " -ErrorAction SilentlyContinue |\n"
              "  Where-Object { $_.FullName -notmatch '\\\\(\\.git|node_modules)\\\\' } |\n"
              "  Select-String -Pattern " + p + c + " -ErrorAction SilentlyContinue |\n"
              "  " + tail + " | Select-Object -First 300";
    return script;
  }
  std::string m = q.output_mode == "files_with_matches" ? " -l" : q.output_mode == "count" ? " -c" : " -n";
  std::string i = q.ignore_case ? " -i" : "";
  std::string g1 = q.glob ? " --glob " + quote_posix(*q.glob) : "";
  std::string g2 = q.glob ? " --include=" + quote_posix(*q.glob) : "";
  std::string p = quote_posix(q.pattern);
  std::string d = q.path ? quote_posix_path(*q.path) : ".";
  // A pipeline ends with the status of its last command, here head, so the search's own status is
  // echoed to standard error after the marker, e.g. __VELTO_GREP_STATUS__1 when nothing matched.
  // -e and -- keep a pattern or path that starts with a dash from being read as an option.
  return "{ if command -v rg >/dev/null 2>&1; then rg --no-heading --color never" + m + i + g1 + " -e " +
         p + " -- " + d + "; else grep -rE" + m + i + g2 +
         " --exclude-dir=.git --exclude-dir=node_modules -e " + p + " -- " + d + "; fi; echo \"" +
         kGrepStatusMarker + "$?\" >&2; } | cut -c1-400 | head -300";
}

}  // namespace velto
