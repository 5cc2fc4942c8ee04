#include "providers/project_files.hpp"

#include "core/text.hpp"

namespace velto {

std::string project_files_script(bool windows) {
  if (!windows) {
    // -z: names come back as they are (no quoting of non-ASCII or special bytes).
    // The walk gives lines: names with a line feed or carriage return are left out.
    return "git ls-files -z --cached --others --exclude-standard 2>/dev/null || find . -type f -not -path '*/.*' "
           "-not -path '*/node_modules/*' -not -path '*[\n\r]*' | sed 's|^\\./||' | head -5000";
  }
  return "$f = $null\n"
         "if (Get-Command git -ErrorAction SilentlyContinue) { $f = git -c core.quotePath=false ls-files --cached "
         "--others --exclude-standard 2>$null; if ($LASTEXITCODE -ne 0) { $f = $null } }\n"
         "if ($null -eq $f) { $f = Get-ChildItem -Recurse -File -Name -ErrorAction SilentlyContinue | Where-Object { "
         "$_ -notmatch '(^|\\\\)(\\.|node_modules\\\\)' } | ForEach-Object { $_ -replace '\\\\', '/' } }\n"
         // git quotes a name with a control character: such names are left out.
         "$f | Where-Object { $_ -notmatch '^\"|\\p{Cc}' } | Select-Object -First 5000";
}

std::vector<std::string> parse_file_lines(std::string_view output) {
  std::vector<std::string> paths;
  const bool nul = output.find('\0') != std::string_view::npos;  // git's -z listing
  const char sep = nul ? '\0' : '\n';
  while (!output.empty() && paths.size() < kProjectFilesMax) {
    auto end = output.find(sep);
    std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    if (!nul && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (has_control_char(line, true)) continue;  // a name that cannot be offered as it is
    line = trim_end(line);
    if (!line.empty()) paths.emplace_back(line);
  }
  return paths;
}

Result<std::vector<std::string>> scan_project_files(const FilesPlatform& platform, const std::string& cwd,
                                                    const std::optional<Remote>& remote) {
  auto on_windows = runs_on_windows(remote, platform.remote_os);
  if (!on_windows) return make_error(on_windows.error());
  bool windows = on_windows.value();
  auto run = platform.run(cwd, remote, project_files_script(windows));
  if (!run) return make_error(run.error());
  return parse_file_lines(run->out);
}

FilesPlatform system_files_platform() {
  FilesPlatform p;
  p.remote_os = [](const Remote& r) { return detect_remote_os(r); };
  p.run = [](const std::string& cwd, const std::optional<Remote>& remote, const std::string& script) {
    return run_script(cwd, remote, script, std::nullopt, kProjectFilesLimit, kProjectFilesCap);
  };
  return p;
}

}  // namespace velto
