/*
 * Makes the POSIX and PowerShell texts that list, fetch, mark and install skills under
 * .velto/skills in the home folder, and reads their answers. Both variants share one small line
 * protocol: "ok <path>", "new <name>", "missing", and a marker line on error output when tar
 * fails. The file .velto-version separates installed skills from those an agent made. Ids, names
 * and versions are pasted in without escaping, so callers must pass values that need no quoting.
 */
#include "skills/skill_scripts.hpp"

#include <vector>

#include "core/text.hpp"
#include "ssh/ssh_command.hpp"

namespace velto {

namespace {

// Replaces each adjacent "{}" with the next value, left to right, without scanning the pasted text
// again. Once the values run out, "{}" is copied as it is: "a{}b{}" with "1" gives "a1b{}". Script
// blocks such as "{ exit 1; }" are untouched because their braces are not adjacent.
std::string fill(std::string_view tpl, std::initializer_list<std::string_view> values) {
  std::string out;
  auto it = values.begin();
  for (std::size_t i = 0; i < tpl.size(); ++i) {
    if (tpl[i] == '{' && i + 1 < tpl.size() && tpl[i + 1] == '}' && it != values.end()) {
      out += *it++;
      ++i;
    } else {
      out += tpl[i];
    }
  }
  return out;
}

std::string join_lines(std::initializer_list<std::string_view> lines) {
  std::string out;
  bool first = true;
  for (auto l : lines) {
    if (!first) out += '\n';
    out += l;
    first = false;
  }
  return out;
}

constexpr std::string_view kPsRoot = "$root = Join-Path $HOME '.velto\\skills'\n";

}  // namespace

// The script is quoted as a single argument, so its variables are expanded by the sh started here
// and not by an outer shell.
std::string posix_skills_root(std::string_view script) {
  return "sh -c " + quote_posix("root=\"$HOME/.velto/skills\"; " + std::string(script));
}

std::string skill_install_script(bool windows, std::string_view id, std::string_view version, bool install) {
  if (!windows) {
    // A folder holding SKILL.md without a marker was made (or is being
    // edited) by an agent: it is left for the import and never replaced.
    static constexpr std::string_view check =
        "if [ \"$(cat \"$d/.velto-version\" 2>/dev/null)\" = \"$v\" ]; then printf 'ok %s\\n' \"$d\"; "
        "elif [ -f \"$d/SKILL.md\" ] && [ ! -e \"$d/.velto-version\" ] && [ ! -L \"$d/.velto-version\" ]; "
        "then printf 'ok %s\\n' \"$d\"; else echo missing; fi";
    static constexpr std::string_view body =
        "t=\"$d.tmp.$$\"; "
        "if [ -f \"$d/SKILL.md\" ] && [ ! -e \"$d/.velto-version\" ] && [ ! -L \"$d/.velto-version\" ]; "
        "then printf 'ok %s\\n' \"$d\"; exit 0; fi; "
        "mkdir -p \"$root\" && rm -rf \"$t\" && mkdir \"$t\" && tar -xf - -C \"$t\" && "
        "printf '%s' \"$v\" > \"$t/.velto-version\" && rm -rf \"$d\" && mv \"$t\" \"$d\" && "
        "[ \"$(cat \"$d/.velto-version\")\" = \"$v\" ] && printf 'ok %s\\n' \"$d\" || "
        "{ rm -rf \"$t\" \"$d/${t##*/}\"; exit 1; }";
    return posix_skills_root(fill("d=\"$root/{}\"; v={}; {}", {id, version, install ? body : check}));
  }
  // After C++ escaping, PowerShell sees the pattern '\\', a regex for one backslash: C:\Users\a is
  // reported as C:/Users/a.
  std::string header =
      fill("$root = Join-Path $HOME '.velto\\skills'; $d = Join-Path $root '{}'; $v = '{}'; "
           "$out = 'ok ' + ($d -replace '\\\\', '/')\n",
           {id, version});
  if (!install) {
    return header + join_lines({
                        "$f = Join-Path $d '.velto-version'",
                        "if ((Test-Path -LiteralPath $f) -and ([IO.File]::ReadAllText($f) -eq $v)) { $out } "
                        "elseif ((Test-Path -LiteralPath (Join-Path $d 'SKILL.md')) -and -not (Test-Path "
                        "-LiteralPath $f)) { $out } else { 'missing' }",
                    });
  }
  // The archive goes through a file that tar.exe then reads; $VeltoIn must already be an open
  // input stream when this runs. -ErrorAction Stop makes a failing cmdlet end the script, but a
  // native program only sets $LASTEXITCODE, so that is saved right after tar and tested. `$out`
  // stands last, so on this path the `ok` line is printed only after the move.
  return header +
         join_lines({
             "if ((Test-Path -LiteralPath (Join-Path $d 'SKILL.md')) -and -not (Test-Path -LiteralPath (Join-Path $d "
             "'.velto-version'))) { $out; return }",
             "New-Item -ItemType Directory -Force -Path $root -ErrorAction Stop | Out-Null",
             "$tmp = $d + '.tmp-' + [guid]::NewGuid()",
             "if (Test-Path -LiteralPath $tmp) { Remove-Item -LiteralPath $tmp -Recurse -Force -ErrorAction Stop }",
             "New-Item -ItemType Directory -Path $tmp -ErrorAction Stop | Out-Null",
             "$tar = Join-Path $root ('.in-' + [guid]::NewGuid() + '.tar')",
             "$fs = [IO.File]::Create($tar); $VeltoIn.CopyTo($fs); $fs.Close()",
             "& tar.exe -xf $tar -C $tmp; $rc = $LASTEXITCODE",
             "Remove-Item -LiteralPath $tar -Force -ErrorAction Stop",
             "if ($rc -ne 0) { Remove-Item -LiteralPath $tmp -Recurse -Force -ErrorAction SilentlyContinue; "
             "[Console]::Error.WriteLine('tar no pudo descomprimir la skill'); exit 1 }",
             "[IO.File]::WriteAllText((Join-Path $tmp '.velto-version'), $v)",
             "if (Test-Path -LiteralPath $d) { Remove-Item -LiteralPath $d -Recurse -Force -ErrorAction Stop }",
             "[IO.Directory]::Move($tmp, $d)",
             "$out",
         });
}

std::string skill_list_script(bool windows) {
  if (!windows)
    return posix_skills_root(
        "for d in \"$root\"/*/; do [ ! -L \"${d%/}\" ] && [ -f \"$d/SKILL.md\" ] && [ ! -f \"$d/.velto-version\" ] "
        "&& printf 'new %s\\n' \"$(basename \"$d\")\"; done; true");
  return fill(
      "{}if (Test-Path -LiteralPath $root) { Get-ChildItem -LiteralPath $root -Directory | Where-Object { -not "
      "($_.Attributes -band [IO.FileAttributes]::ReparsePoint) -and (Test-Path -LiteralPath (Join-Path $_.FullName "
      "'SKILL.md')) -and -not (Test-Path -LiteralPath (Join-Path $_.FullName '.velto-version')) } | ForEach-Object "
      "{ 'new ' + $_.Name } }",
      {kPsRoot});
}

// A pipeline's exit status is that of base64, so a tar failure is reported through the marker line
// on error output. The version marker is excluded under both spellings, with and without "./", to
// keep it out of the stored copy. In the POSIX form a linked folder gives no output at all.
std::string skill_fetch_script(bool windows, std::string_view name) {
  if (!windows)
    return posix_skills_root(
        fill("[ ! -L \"$root/{}\" ] && cd \"$root/{}\" && { tar -cf - --exclude=./.velto-version "
             "--exclude=.velto-version . || printf '__VELTO_TAR_FAILED__\\n' >&2; } | base64",
             {name, name}));
  // The archive is written to a file and encoded from its bytes, because PowerShell would handle a
  // native program's piped output as text.
  return join_lines({
      fill("{}$t = Join-Path $root ('.out-' + [guid]::NewGuid() + '.tar')", {kPsRoot}),
      fill("& tar.exe -cf $t -C (Join-Path $root '{}') --exclude=./.velto-version --exclude=.velto-version .", {name}),
      "if ($LASTEXITCODE -eq 0) { [Console]::Out.Write([Convert]::ToBase64String([IO.File]::ReadAllBytes($t))) } "
      "else { [Console]::Error.WriteLine('__VELTO_TAR_FAILED__') }",
      "Remove-Item -LiteralPath $t -Force -ErrorAction SilentlyContinue",
  });
}

// In the POSIX form, `set -C` makes the redirection fail if a file has appeared again after the
// `rm`, and "ok" is printed only when the write succeeded. The subshell keeps that setting to the
// one write.
std::string skill_mark_script(bool windows, std::string_view name, std::string_view version) {
  // The marker is written fresh (an agent's link in its place is not followed).
  if (!windows)
    return posix_skills_root(fill("f=\"$root/{}/.velto-version\"; rm -f \"$f\" && ( set -C; printf '%s' {} > \"$f\" ) "
                                  "&& echo ok",
                                  {name, version}));
  return fill("{}[IO.File]::WriteAllText((Join-Path $root '{}\\.velto-version'), '{}'); 'ok'",
              {kPsRoot, name, version});
}

// The first "ok " line wins and other output around it is ignored: "hello\nok /home/a/x\r\n" gives
// "/home/a/x".
std::optional<std::string> parse_ok_line(std::string_view output) {
  std::size_t start = 0;
  // `start` may equal the size after a final newline; find and substr both accept that position
  // and give an empty last line.
  while (start <= output.size()) {
    std::size_t nl = output.find('\n', start);
    std::string_view line = output.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, 3) == "ok ") return std::string(trim(line.substr(3)));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return std::nullopt;
}

// Error output holding only white space counts as empty and gives the fallback.
std::string skill_error_text(std::string_view err, std::string_view fallback) {
  std::string_view t = trim(err);
  return std::string(t.empty() ? fallback : t);
}

}  // namespace velto
