#pragma once
// The coding agent programs this system works with (claude, codex): one
// record each, read by the chat launch, the status probe and the terminal scan.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_options.hpp"
#include "core/json_util.hpp"

namespace velto {

// The brain tool server as an agent is told about it.
struct BrainServerConfig {
  std::string name;                        // "velto-brain"
  json config;                             // {"type","command","args"}
  std::vector<std::string> allowed_tools;  // mcp__velto-brain__brain_{search,read,write}
};

// What an agent's login check printed, read.
struct AgentLogin {
  bool logged_in = false;
  std::optional<std::string> account;
  std::optional<std::string> plan;
};

// One agent program.
struct AgentCli {
  std::string_view name;   // the program and the kind: "claude", "codex"
  std::string_view label;  // as texts name it: "Claude", "Codex"
  // The arguments of a chat session.
  std::vector<std::string> (*chat_args)(const ChatOptions& o);
  // Hands the brain tool server to a session started here (arguments, environment).
  void (*attach_brain)(const BrainServerConfig& brain, std::vector<std::string>& args, std::vector<std::string>& env);
  bool skills_folder;  // is given the skills folder with --add-dir
  bool prompt_flag;    // its arguments may hold --append-system-prompt (a file on Windows)
  bool works_here;     // can run here on a remote project, the project over --mcp-remote
  std::string_view status_command;  // prints whether and as whom it is logged in
  // Reads that command's output; `exit_ok`: it ended with code 0.
  AgentLogin (*read_login)(std::string_view output, bool exit_ok);
  // Its npm package ("@scope/name"). A process word that holds it anywhere is a
  // path into the package, so the program; never empty (every word holds "").
  std::string_view package;
  bool target_builds;        // "<name>-<target>" executables are the program too
};

// Every agent program; the first one is the default of a chat.
std::span<const AgentCli> agent_clis();
// The program named `name` (exact), or none.
const AgentCli* find_agent_cli(std::string_view name);
// The program of a chat request: its agent's, the default for any other name.
const AgentCli& chat_agent_cli(const ChatOptions& o);

// claude's flag of a text appended to its system prompt, and where it sits
// among the flag pairs that follow claude's fixed arguments.
inline constexpr std::string_view kAppendPromptFlag = "--append-system-prompt";
std::optional<std::size_t> find_append_system_prompt(const std::vector<std::string>& args);

// Appends `flag` and `value` when the value is present and not empty.
void push_flag_value(std::vector<std::string>& args, std::string_view flag, const std::optional<std::string>& value);

}  // namespace velto
