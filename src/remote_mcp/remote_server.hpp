#pragma once
// The --mcp-remote tool server.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote_mcp/remote_session.hpp"

namespace velto {
// Serves the remote project tools on stdin/stdout; returns the exit status.
int serve_remote_mcp(const std::vector<std::string>& args);

// The port value of the command line: a decimal 16-bit number with an
// optional "+"; anything else ("-" included) means no port.
std::optional<std::uint16_t> parse_port_arg(std::string_view text);

// The first sentence of the instructions, naming folder, target and kind.
std::string instructions_intro(const RemoteSession& s);
// The intro followed by the first 8000 characters of a project instruction file.
std::string instructions_with_file(const std::string& intro, const std::string& file_name,
                                   std::string_view text);
// The instructions of `initialize`: the intro, plus CLAUDE.md or else AGENTS.md
// of the project folder when one can be read.
std::string session_instructions(const RemoteSession& s);

// Handles one input line of the serving loop: ignores it, answers it, or
// starts its tool call on a thread of its own. `instructions`: the text that
// `initialize` answers, read at start; none: read at each `initialize`.
void handle_request_line(std::string_view line, const std::shared_ptr<const RemoteSession>& session,
                         const std::shared_ptr<ResponseWriter>& out,
                         const std::optional<std::string>& instructions = std::nullopt);

// The serving loop over `in_fd` until its end; answers go to `out`.
void serve_lines(int in_fd, const std::shared_ptr<const RemoteSession>& session,
                 const std::shared_ptr<ResponseWriter>& out,
                 const std::optional<std::string>& instructions = std::nullopt);
}  // namespace velto
