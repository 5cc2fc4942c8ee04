#pragma once
// The --mcp-remote tool server.
#include <string>
#include <vector>

namespace velto {
// Serves the remote project tools on stdin/stdout; returns the exit status.
int serve_remote_mcp(const std::vector<std::string>& args);
}
