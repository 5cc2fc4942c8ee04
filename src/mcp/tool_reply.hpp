#pragma once
// What one tool call of either tool server gives back to the agent.
#include <string>
#include <utility>

namespace velto {

// One text for the agent, and whether the call failed.
struct ToolReply {
  std::string text;
  bool is_error = false;
};

inline ToolReply tool_ok(std::string text) { return {std::move(text), false}; }
inline ToolReply tool_error(std::string text) { return {std::move(text), true}; }

}  // namespace velto
