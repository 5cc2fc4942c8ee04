#pragma once
// Turns a chat request into the agent process to start: an agent program
// (chat/agent_clis) on this computer, one that works here on a remote project
// (the project served by our own --mcp-remote), or the agent on the remote
// machine over ssh (POSIX login shell or PowerShell + cmd.exe).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/agent_clis.hpp"
#include "chat/chat_options.hpp"
#include "commands/dispatcher.hpp"
#include "core/json_util.hpp"
#include "core/result.hpp"
#include "exec/script_runner.hpp"
#include "ssh/remote_os.hpp"

namespace velto {

// What the launch needs of the platform; the system one reads the real
// values, tests give their own.
struct LaunchContext {
  std::function<std::string()> login_path;                            // PATH of local agents
  std::function<Result<std::string>()> exe_path;                      // this executable
  std::function<std::optional<std::string>()> home;                   // HOME, when set
  std::function<Result<RemoteOs>(const Remote&)> remote_os;           // kind of a target
  std::function<Result<std::filesystem::path>()> data_folder;         // the application data folder
};
LaunchContext system_launch_context(AppHost& host);

// The agent's program and argument list.
struct AgentProgram {
  const AgentCli* cli;
  std::vector<std::string> args;
};
AgentProgram agent_program(const ChatOptions& o);

// The first regular file (links followed) named `name` in a directory of
// `path`; empty and relative entries are skipped.
std::optional<std::string> find_in_login_path(const std::string& name, const std::string& path);

// The brain tool server of a session: none without a brain; the executable path's error otherwise.
Result<std::optional<BrainServerConfig>> brain_server_config(const LaunchContext& ctx, const ChatOptions& o);
// "mcp__velto__Read", "mcp__velto__Glob", "mcp__velto__Grep".
std::vector<std::string> remote_tool_names();

// ASCII letters, digits and '.' kept, every other character one '-'; '-'
// trimmed at both ends; at most 80 characters.
std::string sanitize_path_segment(std::string_view text);
std::string port_text(std::optional<std::uint16_t> port, std::string_view fallback);
// The system prompt of an agent here working on a remote project.
std::string remote_system_prompt(const Remote& remote, bool windows, std::string_view cwd);
// The PowerShell launcher script of an agent on a Windows target.
Result<std::string> windows_launcher_script(const AgentProgram& program);

// The process to start for `o` (see the file comment), or one Spanish error.
Result<ShellCommand> build_agent_command(const LaunchContext& ctx, const ChatOptions& o);

}  // namespace velto
