#pragma once
// Paths on the target: resolution against the project folder, and quoting as
// one word of the target's shell.
#include <string>
#include <string_view>

#include "remote_mcp/remote_session.hpp"

namespace velto {

// The path the agent gave, as a path on the target (absolute, "~"-led, a
// drive path, or joined to the project folder).
std::string resolve_remote_path(const RemoteSession& session, std::string_view path);

// One POSIX shell word: single-quoted, with a leading "~/" (or a lone "~")
// left outside the quotes so that the shell expands the home folder.
std::string quote_posix_path(std::string_view path);
// "(Velto-Path '<path>')" in PowerShell quoting.
std::string quote_powershell_path(std::string_view path);

// The run's error output trimmed, or `fallback` when nothing is left.
std::string error_text(std::string_view stderr_text, std::string_view fallback);

}  // namespace velto
