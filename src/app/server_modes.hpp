#pragma once
// The command-line modes that need no window: the brain tool server and the
// remote project tool server, shared by `velto` and `velto-harness`.
#include <string>
#include <vector>

namespace velto {

// The mode the first argument chooses.
enum class Mode { desktop, brain_server, remote_server };

// `--mcp-brain` and `--mcp-remote` (whole text, case-sensitive) choose the
// server modes; anything else, or nothing, the desktop.
Mode mode_of(const std::vector<std::string>& args);

// Whether every argument is valid UTF-8; writes the internal-failure report
// to standard error when one is not.
bool arguments_are_unicode(const std::vector<std::string>& args);

// Runs the server mode `mode` with the process's arguments (program name
// first) and ends the process with its exit status.
[[noreturn]] void run_server_mode(Mode mode, const std::vector<std::string>& args);

}  // namespace velto
