/*
 * Finds a saved session by running a small script, locally or on the remote machine, and returning
 * what it prints. The script is POSIX shell unless the remote is detected as Windows, where
 * PowerShell is used.
 */
#include "chat/claude_transcript.hpp"

#include <algorithm>

#include "exec/script_runner.hpp"
#include "ssh/remote_os.hpp"
#include "ssh/ssh_command.hpp"

namespace velto {

bool valid_session_id(std::string_view id) {
  if (id.empty()) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// The wildcard searches every project folder, so cwd plays no part in the match. `exec` replaces
// the shell at the first file found, so at most one is printed; with none, `exit 0` ends the
// script normally with empty output.
std::string posix_transcript_script(std::string_view session_id) {
  return "for f in \"$HOME\"/.claude/projects/*/" + std::string(session_id) +
         ".jsonl; do [ -f \"$f\" ] && exec cat \"$f\"; done; exit 0";
}

std::string powershell_transcript_script(std::string_view session_id) {
  return "$f = Get-ChildItem -Path (Join-Path $HOME '.claude\\projects\\*\\" + std::string(session_id) +
         ".jsonl') -ErrorAction SilentlyContinue | Select-Object -First 1\n"
         "if ($f) { [Console]::Out.Write([IO.File]::ReadAllText($f.FullName)) }";
}

Result<std::string> read_claude_transcript(const std::string& cwd, const std::optional<Remote>& remote,
                                           const std::string& session_id) {
  std::string script = "sh -c " + quote_posix(posix_transcript_script(session_id));
  if (remote) {
    auto os = detect_remote_os(*remote);
    if (!os) return make_error(os.error());
    if (*os == RemoteOs::windows) script = powershell_transcript_script(session_id);
  }
  auto run = run_script(cwd, remote, script, std::nullopt, kTranscriptLimit, kTranscriptCap);
  if (!run) return make_error(run.error());
  return std::move(run->out);
}

}  // namespace velto
