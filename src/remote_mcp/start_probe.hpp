#pragma once
// The server's start on the target in one ssh run: the kind of shell there
// and, on a POSIX target, the project's instruction file, so that the first
// `initialize` needs no further round trip.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "remote/remote.hpp"
#include "ssh/remote_os.hpp"

namespace velto {

// What the start run found.
struct StartFacts {
  RemoteOs os = RemoteOs::posix;
  // The text of `initialize`'s instructions when the run could read the
  // instruction files; none: they are read at each `initialize`.
  std::optional<std::string> instructions;
};

// The remote command of the start run. POSIX shells print the OS probe's
// "%OS% :OS" and run the one line that comes on standard input; cmd.exe and
// PowerShell print "Windows_NT" and run nothing of it.
inline constexpr std::string_view kStartProbeCommand = "echo %OS% $env:OS; IFS= read -r l; eval \"$l\"";

// The reads of the start run, one line: the project's CLAUDE.md, else
// AGENTS.md, each checked and printed as the Read tool does, each followed by
// "\n" + `end_mark` + " " + its exit status (3 when it is not a file) + "\n".
std::string start_reads_script(const std::string& folder, const std::string& end_mark);
// The line the start run gets on standard input, run by the shell that sshd
// starts (the target's shell, as for the OS probe; not a login shell, whose
// start would cost more than the round trip): into the folder, then the begin
// marker on both streams and the reads. A folder name holding a line feed
// breaks the line; the server then reads the files at `initialize`.
std::string start_input(const std::string& folder, const std::string& end_mark);

// The instruction file's outcome in the output after the begin marker: the
// file name and its text for the first read that exited 0, "" for neither;
// none when the output is not whole.
struct InstructionFile {
  std::string name;  // "CLAUDE.md", "AGENTS.md", or "" when neither was read
  std::string text;
};
std::optional<InstructionFile> parse_start_reads(std::string_view output, std::string_view end_mark);

// Probes `remote` and reads the instruction files of `folder` in one run,
// records the kind in the process's OS cache, and falls back to the separate
// probe (detect_remote_os) when the run does not tell. Errors are those of
// detect_remote_os.
Result<StartFacts> probe_start(const Remote& remote, const std::string& folder);

}  // namespace velto
