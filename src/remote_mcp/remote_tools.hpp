#pragma once
// The six tools of the remote project tool server, and the call dispatcher
// that runs one tools/call and writes its answer.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "core/json_util.hpp"
#include "core/result.hpp"
#include "exec/script_runner.hpp"
#include "remote_mcp/remote_session.hpp"

namespace velto {

// Limits of the tool scripts.
inline constexpr std::chrono::seconds kToolScriptLimit{60};
inline constexpr std::size_t kReadCap = 16777216;
inline constexpr std::size_t kWriteCap = 30000;
inline constexpr std::size_t kListCap = 16777216;
inline constexpr std::size_t kGrepCap = 60000;
inline constexpr std::size_t kBashCap = 120000;
inline constexpr std::uint64_t kBashDefaultMs = 120000;
inline constexpr std::uint64_t kBashMaxMs = 600000;
inline constexpr std::size_t kGlobMaxMatches = 500;

// Runs one script in the project folder on the session's target.
Result<RunOutput> run_on_target(const RemoteSession& s, const std::string& script,
                                const std::optional<std::string>& input, std::chrono::nanoseconds limit,
                                std::size_t cap);

// The text of a file on the target (a resolved path).
Result<std::string> read_remote_file(const RemoteSession& s, const std::string& path);
// The exact bytes of a file, refused when larger than kReadCap.
Result<std::string> read_remote_file_bytes(const RemoteSession& s, const std::string& path);
// Replaces the file with `content`, through a temporary file beside it.
Status write_remote_file(const RemoteSession& s, const std::string& path, const std::string& content);
// The listing of files under `base`.
Result<std::string> list_project_files(const RemoteSession& s, const std::string& base);

// "?" or the decimal code.
std::string exit_code_text(std::optional<int> code);
// Bash's `command`, or "falta `command`".
Result<std::string> require_command_arg(const json& args);

ToolReply read_tool(const RemoteSession& s, const json& args);
ToolReply write_tool(const RemoteSession& s, const json& args);
ToolReply edit_tool(const RemoteSession& s, const json& args);
ToolReply glob_tool(const RemoteSession& s, const json& args);
ToolReply grep_tool(const RemoteSession& s, const json& args);
ToolReply bash_tool(const RemoteSession& s, const json& args);

// Bash's text and error flag for a finished run with limit `limit_ms`.
ToolReply bash_outcome(const RunOutput& run, std::uint64_t limit_ms);
// Grep's text for a finished search run (POSIX or PowerShell).
ToolReply grep_outcome(const RunOutput& run);

// The tool named in the request, run on the session: its outcome, cut at 30000 bytes.
ToolReply run_remote_tool(const RemoteSession& s, const json& request);
// Runs the job's tool call and writes its one answer.
void call_remote_tool(ToolCallJob job);

}  // namespace velto
