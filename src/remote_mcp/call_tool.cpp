// One tools/call: the tool by name from the catalog, the 30000-byte cut, the one answer.
#include <exception>

#include "core/text.hpp"
#include "mcp/jsonrpc.hpp"
#include "remote_mcp/remote_tools.hpp"
#include "remote_mcp/tool_catalog.hpp"

namespace velto {

// Missing or wrongly typed parts are not errors here: the name stays empty and the arguments stay
// null. An empty name then goes through the same lookup as any other, and null arguments are left
// to the tool's own checks.
ToolReply run_remote_tool(const RemoteSession& s, const json& request) {
  std::string name;
  json args;
  if (request.is_object()) {
    auto params = request.find("params");
    if (params != request.end() && params->is_object()) {
      auto n = params->find("name");
      if (n != params->end() && n->is_string()) name = n->get<std::string>();
      auto a = params->find("arguments");
      if (a != params->end()) args = *a;
    }
  }
  const ToolRecord<RemoteSession>* tool = find_tool(remote_tools(), name);
  ToolReply r = tool ? tool->run(s, args) : tool_error("herramienta desconocida: " + name);
  // The cut applies to error texts as well as results.
  r.text = cut_tool_text(std::move(r.text));
  return r;
}

void call_remote_tool(ToolCallJob job) {
  ToolReply r;
  try {
    // Any exception becomes an error reply, so the request still gets an answer.
    r = run_remote_tool(*job.session, job.request);
  } catch (const std::exception& e) {
    r = tool_error(std::string("internal error: ") + e.what());
  } catch (...) {
    r = tool_error("internal error");
  }
  try {
    // If sending fails there is no one left to tell, so the exception ends here.
    send_response(*job.out, tool_call_answer(job.id, std::move(r.text), r.is_error));
  } catch (...) {
  }
}

}  // namespace velto
