#pragma once
// The scripts that the remote tools run on the target, POSIX shell or
// Windows PowerShell by the session's kind. Paths given here are resolved.
#include <cstddef>
#include <optional>
#include <string>

#include "remote_mcp/remote_session.hpp"

namespace velto {

// Prints the file as it is; a missing file: "File does not exist." and exit 3.
std::string read_file_script(const RemoteSession& s, const std::string& path);
// Prints the file's bytes in base64 (for Edit, which must see the exact bytes).
std::string read_file_base64_script(const RemoteSession& s, const std::string& path);
// Writes standard input (exactly `size` bytes) to a temporary file beside the
// target and renames it over the target, making the parent folders first.
// `tmp_suffix` makes the temporary name unique.
std::string write_file_script(const RemoteSession& s, const std::string& path, std::size_t size,
                              const std::string& tmp_suffix);
// Lists the files under `base`, one relative "/"-separated path per line.
std::string list_files_script(const RemoteSession& s, const std::string& base);

// Prefix of the line that the POSIX search script writes to standard error
// with the search program's exit status.
inline constexpr const char* kGrepStatusMarker = "__VELTO_GREP_STATUS__";

// What Grep searches for.
struct GrepQuery {
  std::string pattern;
  std::optional<std::string> path;  // resolved; none: the project folder
  std::optional<std::string> glob;
  std::string output_mode = "content";
  bool ignore_case = false;
};
std::string grep_script(const RemoteSession& s, const GrepQuery& q);

}  // namespace velto
