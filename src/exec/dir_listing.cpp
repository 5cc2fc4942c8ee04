/*
 * Lists the subfolders of a folder, locally or on a remote host, by running a shell script and
 * reading what it prints. The POSIX and PowerShell scripts share one output form, a "__PATH__"
 * line and then a "g/" or "d/" line per folder, so a single parser serves both. A missing path
 * line is what marks a failure; the error text is then chosen from how the run ended.
 */
#include "exec/dir_listing.hpp"

#include <cstdlib>

#include "core/text.hpp"
#include "exec/script_runner.hpp"
#include "ssh/login_texts.hpp"
#include "ssh/remote_os.hpp"
#include "ssh/ssh_command.hpp"

namespace velto {

ojson dir_listing_json(const DirListing& listing) {
  ojson dirs = ojson::array();
  for (const auto& e : listing.dirs) {
    ojson d = ojson::object();
    d["name"] = e.name;
    d["git"] = e.git;
    dirs.push_back(std::move(d));
  }
  ojson j = ojson::object();
  j["path"] = listing.path;
  j["dirs"] = std::move(dirs);
  return j;
}

std::string posix_listing_script(std::string_view path) {
  // The case expands a leading ~ by hand, as the shell does not do so for quoted text. The three
  // globs cover plain names, dot names and names such as "..x" while leaving out "." and ".."; a
  // glob without a match stays as literal text and normally fails the -d test. A failed cd exits
  // before the path line is printed.
  return "p=" + quote_posix(path) +
         "; case \"$p\" in \"\"|\"~\") p=\"$HOME\";; \"~/\"*) p=\"$HOME/${p#\\~/}\";; esac; cd -- \"$p\" || exit 3; "
         "printf '__PATH__%s\\n' \"$(pwd)\"; for d in * .[!.]* ..?*; do [ -d \"$d\" ] || continue; "
         // A name with a line feed (or another control character) would not come back whole.
         "case \"$d\" in *[[:cntrl:]]*) continue;; esac; "
         "if [ -d \"$d/.git\" ]; then printf 'g/%s\\n' \"$d\"; else printf 'd/%s\\n' \"$d\"; fi; done";
}

std::string powershell_listing_script(std::string_view path) {
  // The backslash pattern is escaped for C++ and again for the regex, so it matches one backslash
  // and C:\Users is reported as C:/Users. Both error exits come before the path line, which the
  // parser depends on.
  return "$p = " + quote_powershell(path) +
         "\n"
         "if ($p -eq '' -or $p -eq '/') { $p = '~' }\n"
         "try { $item = Get-Item -LiteralPath (Velto-Path $p) -Force -ErrorAction Stop } catch { "
         "[Console]::Error.WriteLine(\"No existe la carpeta: $p\"); exit 3 }\n"
         "if (-not $item.PSIsContainer) { [Console]::Error.WriteLine(\"No es una carpeta: $p\"); exit 3 }\n"
         "'__PATH__' + ($item.FullName -replace '\\\\', '/')\n"
         "Get-ChildItem -LiteralPath $item.FullName -Directory -Force -ErrorAction SilentlyContinue | "
         "Where-Object { $_.Name -notmatch '\\p{Cc}' } | ForEach-Object {\n"
         "  if (Test-Path -LiteralPath (Join-Path $_.FullName '.git')) { 'g/' + $_.Name } else { 'd/' + $_.Name }\n"
         "}";
}

std::optional<DirEntry> parse_dir_line(std::string_view line) {
  auto slash = line.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  // The split is at the first slash: "g/app" gives the name "app" with git true, and any other
  // prefix gives false.
  return DirEntry{std::string(line.substr(slash + 1)), line.substr(0, slash) == "g"};
}

void sort_dir_entries(std::vector<DirEntry>& entries) {
  if (entries.size() < 2) return;
  std::vector<std::pair<std::string, DirEntry>> keyed;
  keyed.reserve(entries.size());
  // Each key is made once, not at every comparison. std::move is only a cast here, so to_lower
  // still reads the name before emplace_back moves the entry. The stable sort keeps names that
  // differ only in case in the order they came.
  for (auto& e : entries) keyed.emplace_back(to_lower(e.name), std::move(e));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) entries[i] = std::move(keyed[i].second);
}

std::string listing_failure_text(const RunOutput& run, const std::optional<Remote>& remote) {
  std::string err(trim(run.err));
  // The script itself exits 3 with the shell's message when the folder cannot
  // be entered; a remote run that never reached it was stopped by the login.
  if (remote && !run.began && run.code != 255) {
    if (run.timed_out) return with_detail(login_no_answer_text(remote->target, kListDirsLimit), err);
    return with_detail(login_ended_text(remote->target, run.code), err);
  }
  // Exit code 255 also leads here: ssh uses it for its own errors, so the error output is shown as
  // it stands.
  return err.empty() ? "No se pudo abrir esa carpeta." : err;
}

Result<DirListing> parse_listing_output(std::string_view out, std::string_view err) {
  DirListing listing;
  bool found = false;
  std::size_t pos = 0;
  while (pos < out.size()) {
    std::size_t nl = out.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? out.size() : nl;
    std::string_view line = out.substr(pos, end - pos);
    pos = nl == std::string_view::npos ? out.size() : nl + 1;
    // Makes CRLF output read like LF output; a carriage return on a last line without a line feed
    // is kept.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!found) {
      // Anything printed ahead of the marker, such as a login greeting, is skipped.
      if (line.substr(0, 8) == "__PATH__") {
        listing.path = std::string(line.substr(8));
        found = true;
      }
      continue;
    }
    // A line with no slash, or with a control character in its name, is dropped without failing
    // the listing.
    if (auto e = parse_dir_line(line); e && !has_control_char(e->name, false)) listing.dirs.push_back(std::move(*e));
  }
  if (!found) {
    std::string text(trim(err));
    return make_error(text.empty() ? "No se pudo abrir esa carpeta." : text);
  }
  sort_dir_entries(listing.dirs);
  return listing;
}

Result<DirListing> list_dir_entries(const std::optional<Remote>& remote, const std::string& path) {
  std::string start;
  std::string script;
  if (!remote) {
    const char* home = std::getenv("HOME");
    start = home && is_valid_utf8(home) ? home : "/";
    // This second quoting makes the whole script one argument of sh.
    script = "sh -c " + quote_posix(posix_listing_script(path));
  } else {
    auto os = detect_remote_os(*remote);
    if (!os) return make_error(os.error());
    start = "~";
    script = *os == RemoteOs::windows ? powershell_listing_script(path)
                                      : "sh -c " + quote_posix(posix_listing_script(path));
  }
  auto run = run_script(start, remote, script, std::nullopt, kListDirsLimit, kListDirsCap);
  if (!run) return make_error(run.error());
  auto listing = parse_listing_output(run->out, run->err);
  // The path line decides success, not the exit code. The parser's own message is replaced here,
  // because only the run tells a login failure from a folder that could not be opened.
  if (!listing) return make_error(listing_failure_text(*run, remote));
  return listing;
}

}  // namespace velto
