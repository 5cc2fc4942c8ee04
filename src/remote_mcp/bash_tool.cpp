// Bash: one command in the project folder, with its output and exit code.
#include "core/text.hpp"
#include "remote_mcp/remote_tools.hpp"
#include "remote_mcp/tool_args.hpp"

namespace velto {

// A run without an exit code shows "?".
std::string exit_code_text(std::optional<int> code) { return code ? std::to_string(*code) : "?"; }

Result<std::string> require_command_arg(const json& args) { return required_text_arg(args, "command"); }

// Output comes first, then errors on a new line, each without its trailing blanks. For out "a",
// err "b" and code 2 the reply is "a", "b" and "[exit code 2]" on three lines, marked as an error.
ToolReply bash_outcome(const RunOutput& run, std::uint64_t limit_ms) {
  std::string_view out = trim_end(run.out);
  std::string_view err = trim_end(run.err);
  std::string text;
  if (!out.empty()) text = out;
  if (!err.empty()) {
    if (!text.empty()) text += '\n';
    text += err;
  }
  if (text.empty()) text = "(no output)";
  // A timeout counts as a failure even if an exit code of 0 was recorded.
  if (run.code && *run.code == 0 && !run.timed_out) return tool_ok(std::move(text));
  // The limit is shown in whole seconds, so 1500 ms reads as 1 s.
  std::string status = run.timed_out ? "timed out after " + std::to_string(limit_ms / 1000) + " s"
                                     : "exit code " + exit_code_text(run.code);
  return tool_error(text + "\n[" + status + "]");
}

ToolReply bash_tool(const RemoteSession& s, const json& args) {
  auto command = require_command_arg(args);
  if (!command) return tool_error(command.error());
  std::uint64_t limit_ms = kBashDefaultMs;
  // A requested timeout is in milliseconds and is capped at kBashMaxMs.
  if (auto t = number_arg(args, "timeout")) limit_ms = std::min(*t, kBashMaxMs);
  auto run = run_on_target(s, *command, std::nullopt, std::chrono::milliseconds(limit_ms), kBashCap);
  if (!run) return tool_error(run.error());
  return bash_outcome(*run, limit_ms);
}

}  // namespace velto
