#pragma once
// The chat request of the page and its reader.
#include <optional>
#include <string>

#include "core/json_util.hpp"
#include "core/result.hpp"
#include "remote/remote.hpp"

namespace velto {

// The brain to attach to an agent that runs on this computer.
struct BrainTarget {
  std::string vault;                   // the brain folder, passed on unchanged
  std::optional<std::string> project;  // the project whose notes the agent works with
};

// What chat_start is asked to run.
struct ChatOptions {
  std::optional<std::string> agent;           // an agent program (agent_clis), "local"; else claude
  std::string cwd;                            // the project folder (on the project's machine)
  std::optional<Remote> remote;               // the project's machine; none: this computer
  std::optional<std::string> resume;          // claude conversation to resume
  std::optional<std::string> model;           // claude model
  std::optional<std::string> permission_mode; // claude permission mode
  std::optional<std::string> system_prompt;   // appended to claude's system prompt
  bool here = false;                          // with a remote: claude here, the project over --mcp-remote
  std::optional<BrainTarget> brain;
};

// Reads the object form (keys in any order, unknown keys ignored, null as
// absent) or the nine-value array form. Errors: "missing field `{}`",
// "invalid type: {}, expected {}", "invalid length {}, expected {}".
Result<ChatOptions> read_chat_options(const json& value);
Result<BrainTarget> read_brain_target(const json& value);

}  // namespace velto
