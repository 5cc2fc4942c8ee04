#pragma once
// The three brain tools that agents call: brain_search, brain_read, brain_write.
#include <string>
#include <vector>

#include "brain/brain_session.hpp"
#include "core/json_util.hpp"
#include "mcp/tool_reply.hpp"

namespace velto {

json brain_tool_list();
ToolReply call_brain_tool(const BrainSession& session, const std::string& name, const json& arguments);

}  // namespace velto
