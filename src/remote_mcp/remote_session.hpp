#pragma once
// The context of one --mcp-remote server and what each tool-call thread gets.
#include <memory>
#include <string>

#include "core/json_util.hpp"
#include "mcp/response_writer.hpp"
#include "mcp/tool_reply.hpp"
#include "remote/remote.hpp"

namespace velto {

// Made once at start, read-only afterwards, shared by every tool-call thread.
struct RemoteSession {
  Remote remote;           // the ssh target and optional port
  std::string folder;      // the project folder, exactly as given
  bool is_windows = false; // the target runs PowerShell
};

// One tools/call, handed to its own thread.
struct ToolCallJob {
  json request;                                  // the whole request message
  json id;                                       // its `id`
  std::shared_ptr<const RemoteSession> session;
  std::shared_ptr<ResponseWriter> out;
};

}  // namespace velto
