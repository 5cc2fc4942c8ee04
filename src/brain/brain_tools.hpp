#pragma once
// The three brain tools that agents call, one record each.
#include <span>
#include <string>

#include "brain/brain_session.hpp"
#include "core/json_util.hpp"
#include "mcp/tool_table.hpp"

namespace velto {

// brain_search, brain_read, brain_write, in that order.
std::span<const ToolRecord<BrainSession>> brain_tools();
// Their descriptors, the tools/list answer.
json brain_tool_list();
// Runs the tool named `name`; an unknown name or a thrown error is a failed call.
ToolReply call_brain_tool(const BrainSession& session, const std::string& name, const json& arguments);

}  // namespace velto
