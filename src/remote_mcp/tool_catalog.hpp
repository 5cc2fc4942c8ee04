#pragma once
// The six tools of the remote project tool server, one record each.
#include <span>

#include "core/json_util.hpp"
#include "mcp/tool_table.hpp"
#include "remote_mcp/remote_session.hpp"

namespace velto {

// Read, Write, Edit, Glob, Grep, Bash, in that order.
std::span<const ToolRecord<RemoteSession>> remote_tools();
// Their descriptors, the tools/list answer.
json remote_tool_descriptors();

}  // namespace velto
