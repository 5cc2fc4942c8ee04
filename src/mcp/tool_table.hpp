#pragma once
// A tool server's catalog as one table of tool records, and its two readings:
// the tools/list answer and the tool a tools/call names.
#include <span>
#include <string_view>

#include "core/json_util.hpp"
#include "mcp/tool_descriptor.hpp"
#include "mcp/tool_reply.hpp"

namespace velto {

// One tool of a server whose calls run on a `Session`.
template <typename Session>
struct ToolRecord {
  const char* name;
  const char* description;
  json (*schema)();  // the input schema (input_schema)
  bool read_only;    // the readOnlyHint
  ToolReply (*run)(const Session& session, const json& args);
};

// The descriptors of `tools`, in table order.
template <typename Session>
json tool_list(std::span<const ToolRecord<Session>> tools) {
  json out = json::array();
  for (const auto& t : tools) out.push_back(tool_descriptor(t.name, t.description, t.read_only, t.schema()));
  return out;
}

// The tool named `name`, or none.
template <typename Session>
const ToolRecord<Session>* find_tool(std::span<const ToolRecord<Session>> tools, std::string_view name) {
  for (const auto& t : tools)
    if (name == t.name) return &t;
  return nullptr;
}

}  // namespace velto
