/*
 * Answers JSON-RPC requests for the brain tools, with one line in and at most one line out. The
 * serving loop takes a line from the reader, hands it to the request handler and writes what comes
 * back, so requests are handled strictly in order. The handler keeps no state between lines and
 * does not require `initialize` to come first. The session must be open and its vault folders made
 * before the loop starts.
 */
#include "brain_mcp/brain_server.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "brain/brain_tools.hpp"
#include "mcp/jsonrpc.hpp"
#include "mcp/line_reader.hpp"
#include "core/json_util.hpp"
#include "core/text.hpp"

namespace velto {
namespace {

constexpr const char* kDefaultProtocol = "2025-06-18";
constexpr std::size_t kMaxJsonDepth = 256;

// Deeper nesting than kMaxJsonDepth counts as a line that does not parse.
bool too_deep(std::string_view line) {
  // Brackets inside strings do not count, so the scan follows quotes and backslashes: in `"a\"["`
  // the escaped quote leaves the string open and the `[` is skipped. 256 open brackets pass and
  // the 257th ends the scan, before the parser sees the line.
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : line) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A stray closer at depth 0 is ignored, since the unsigned counter would wrap round.
      --depth;
    }
  }
  return false;
}

// Null for a value that is not an object as well as for a missing key, so callers can look into
// `params` without checking its type. The pointer leads into `obj` and is valid only as long as
// that is.
const json* member(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

void write_line(int fd, const std::string& text) {
  std::string line = text + "\n";
  std::string_view rest(line);
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the answer is lost; the loop goes on
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::optional<std::string> handle_brain_request(const BrainSession& session, std::string_view line) {
  if (too_deep(line)) return std::nullopt;
  auto parsed = parse_json(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json& req = *parsed;
  const json* id = member(req, "id");
  // An `id` that is present but null still gets an answer.
  if (!id) return std::nullopt;
  const json* method_value = member(req, "method");
  // A missing or non-string method becomes "" and ends in the method-not-found answer.
  std::string method = method_value && method_value->is_string() ? method_value->get<std::string>() : "";
  const json* params = member(req, "params");
  static const json null_value;
  if (!params) params = &null_value;

  json out;
  if (method == "ping") {
    out = rpc_result(*id, json::object());
  } else if (method == "initialize") {
    const json* version = member(*params, "protocolVersion");
    json result = json::object();
    result["capabilities"] = json{{"tools", json::object()}};
    result["instructions"] = brain_instructions(session);
    result["protocolVersion"] = version && version->is_string() ? version->get<std::string>() : kDefaultProtocol;
    result["serverInfo"] = json{{"name", "velto-brain"}, {"version", "0.1.0"}};
    out = rpc_result(*id, std::move(result));
  } else if (method == "tools/list") {
    out = rpc_result(*id, json{{"tools", brain_tool_list()}});
  } else if (method == "tools/call") {
    const json* name_value = member(*params, "name");
    std::string name = name_value && name_value->is_string() ? name_value->get<std::string>() : "";
    const json* args = member(*params, "arguments");
    ToolReply reply = call_brain_tool(session, name, args ? *args : null_value);
    out = tool_call_answer(*id, cut_tool_text(std::move(reply.text)), reply.is_error);
  } else {
    out = rpc_method_not_found(*id, method);
  }
  return dump(out);
}

void serve_brain_mcp(const BrainSession& session, int in_fd, int out_fd) {
  LineReader reader(in_fd);
  std::string line;
  while (reader.next(line)) {
    std::optional<std::string> answer;
    try {
      answer = handle_brain_request(session, line);
    } catch (...) {
      answer.reset();  // nothing crosses the tool boundary
    }
    if (answer) write_line(out_fd, *answer);
  }
}

int brain_mode_main(const std::string& vault, const std::optional<std::string>& project, const std::string& agent) {
  BrainSession session = open_brain_session(vault, project, agent);
  if (auto st = ensure_vault_folders(session.root); !st) {
    std::fprintf(stderr, "velto: %s\n", st.error().c_str());
    return 1;
  }
  serve_brain_mcp(session);
  return 0;
}

}  // namespace velto
