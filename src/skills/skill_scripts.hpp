#pragma once
// The scripts that install skills on a machine and take new ones from it, for
// POSIX shells and PowerShell, and the readers of their answers. Ids, names
// and versions go in unquoted: callers pass them only after the name rule
// (ids) or as 16 hexadecimal digits (versions).
#include <optional>
#include <string>
#include <string_view>

namespace velto {

// The line a fetch prints on its error output when tar failed to pack.
inline constexpr std::string_view kTarFailedMarker = "__VELTO_TAR_FAILED__";

// "sh -c" + the POSIX-quoted `root="$HOME/.velto/skills"; <script>`.
std::string posix_skills_root(std::string_view script);

// The check script (install false) or the install script (install true).
std::string skill_install_script(bool windows, std::string_view id, std::string_view version, bool install);

// The import's scripts: listing of unmarked skill folders, fetch of one as
// base64 of a tar stream, and the marker write (which prints "ok").
std::string skill_list_script(bool windows);
std::string skill_fetch_script(bool windows, std::string_view name);
std::string skill_mark_script(bool windows, std::string_view name, std::string_view version);

// The rest of the first line that begins with "ok ", trimmed; none otherwise.
std::optional<std::string> parse_ok_line(std::string_view output);

// `err` trimmed, or `fallback` when that is empty.
std::string skill_error_text(std::string_view err, std::string_view fallback);

}  // namespace velto
