#pragma once
// The --mcp-brain mode: a tool server over standard input and output that
// serves the brain tools to one agent, one request at a time.
#include <optional>
#include <string>
#include <string_view>

#include "brain/brain_session.hpp"

namespace velto {

// Opens the brain session, prepares the vault folders ("velto: {}" and 1 on
// failure), serves until stdin ends and returns 0.
int brain_mode_main(const std::string& vault, const std::optional<std::string>& project, const std::string& agent);

// The answer line (without "\n") to one request line, or none when the line
// gets no answer (not JSON, not an object, no `id`).
std::optional<std::string> handle_brain_request(const BrainSession& session, std::string_view line);

// Serves `in_fd` line by line, writing answers to `out_fd`, until input ends.
void serve_brain_mcp(const BrainSession& session, int in_fd = 0, int out_fd = 1);

}  // namespace velto
