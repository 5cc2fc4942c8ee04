#pragma once
// The files of a project folder, relative to it, for name completion: git's
// view (tracked and untracked, not ignored) or a walk without hidden entries
// and node_modules; at most 5000.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "exec/script_runner.hpp"
#include "remote/remote.hpp"
#include "ssh/remote_os.hpp"

namespace velto {

inline constexpr std::size_t kProjectFilesMax = 5000;
inline constexpr std::chrono::seconds kProjectFilesLimit{30};
inline constexpr std::size_t kProjectFilesCap = 2097152;

// The listing script for a POSIX or a Windows machine.
std::string project_files_script(bool windows);
// Up to 5000 paths from the script's output: lines end at "\n" (one "\r"
// before it dropped) or at a NUL (git's -z output); trailing white space
// removed; empty lines skipped.
std::vector<std::string> parse_file_lines(std::string_view output);

// What the listing needs of the platform.
struct FilesPlatform {
  std::function<Result<RemoteOs>(const Remote&)> remote_os;
  std::function<Result<RunOutput>(const std::string& cwd, const std::optional<Remote>&, const std::string& script)> run;
};
FilesPlatform system_files_platform();

Result<std::vector<std::string>> scan_project_files(const FilesPlatform& platform, const std::string& cwd,
                                                    const std::optional<Remote>& remote);

}  // namespace velto
