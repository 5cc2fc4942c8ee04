/*
 * Serves JSON-RPC requests for one remote project folder over standard input and output. Start-up
 * probes the target and builds a session that is shared read-only. A loop then takes one line at a
 * time: it answers the simple methods itself and gives each tool call to a detached thread that
 * writes through the same shared writer. When the input ends, the writer is closed before the
 * function returns.
 */
#include "remote_mcp/remote_server.hpp"

#include <cstdio>
#include <system_error>
#include <thread>

#include "core/text.hpp"
#include "mcp/jsonrpc.hpp"
#include "mcp/line_reader.hpp"
#include "remote_mcp/remote_paths.hpp"
#include "remote_mcp/remote_tools.hpp"
#include "remote_mcp/start_probe.hpp"
#include "remote_mcp/tool_catalog.hpp"
#include "ssh/remote_os.hpp"

namespace velto {

namespace {
constexpr const char* kDefaultProtocolVersion = "2025-06-18";
constexpr std::size_t kInstructionChars = 8000;
}  // namespace

std::optional<std::uint16_t> parse_port_arg(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  // Covers an empty argument as well as a lone "+".
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so the value never passes 65535 * 10 + 9 and cannot overflow
    // however long the text is. "65536" is refused at its last digit.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::string instructions_intro(const RemoteSession& s) {
  return "These tools work on the project folder `" + s.folder + "` on the remote machine `" + s.remote.target +
         "` (" + (s.is_windows ? "Windows; Bash runs Windows PowerShell 5.1" : "Unix") +
         "). Use them for every file and command of the project.";
}

std::string instructions_with_file(const std::string& intro, const std::string& file_name,
                                   std::string_view text) {
  // The limit applies to the file's text alone; the intro and the heading come on top of it.
  return intro + "\n\nInstructions from the project's " + file_name + ":\n" +
         std::string(utf8_prefix_chars(text, kInstructionChars));
}

std::string session_instructions(const RemoteSession& s) {
  std::string intro = instructions_intro(s);
  // The order is the precedence: AGENTS.md is tried only when CLAUDE.md cannot be read. A
  // CLAUDE.md that reads as empty still ends the search.
  for (const char* name : {"CLAUDE.md", "AGENTS.md"}) {
    auto text = read_remote_file(s, resolve_remote_path(s, name));
    if (text) return instructions_with_file(intro, name, *text);
  }
  return intro;
}

static json initialize_result(const RemoteSession& s, const json& message,
                              const std::optional<std::string>& instructions) {
  // A version string sent by the client is echoed back unchanged; the default answers only when it
  // is absent or not a string.
  std::string version = kDefaultProtocolVersion;
  auto params = message.find("params");
  if (params != message.end() && params->is_object()) {
    auto v = params->find("protocolVersion");
    if (v != params->end() && v->is_string()) version = v->get<std::string>();
  }
  json result = json::object();
  result["capabilities"] = json{{"tools", json::object()}};
  // With no text prepared at start, the files are read here, on the serving loop's thread, so
  // later input lines wait until that is done.
  result["instructions"] = instructions ? *instructions : session_instructions(s);
  result["protocolVersion"] = version;
  result["serverInfo"] = json{{"name", "velto"}, {"version", "0.1.0"}};
  return result;
}

static void start_tool_call(ToolCallJob job) {
  // The job stays with the caller when no thread can be started, and the call
  // is then answered right here instead.
  auto shared = std::make_shared<ToolCallJob>(std::move(job));
  try {
    // The thread captures its own reference to the job, because this function returns while the
    // call may still be running.
    std::thread([shared] { call_remote_tool(std::move(*shared)); }).detach();
  } catch (const std::system_error&) {
    call_remote_tool(std::move(*shared));
  }
}

void handle_request_line(std::string_view line, const std::shared_ptr<const RemoteSession>& session,
                         const std::shared_ptr<ResponseWriter>& out, const std::optional<std::string>& instructions) {
  // A line that yields no request is dropped without an answer.
  auto request = parse_request_line(line);
  if (!request) return;
  // Refers to the string inside `request`. The tool-call branch moves out only the message, so the
  // name and the id stay usable.
  const std::string& method = request->method;
  if (method == "ping") {
    send_response(*out, rpc_result(request->id, json::object()));
  } else if (method == "initialize") {
    send_response(*out, rpc_result(request->id, initialize_result(*session, request->message, instructions)));
  } else if (method == "tools/list") {
    send_response(*out, rpc_result(request->id, json{{"tools", remote_tool_descriptors()}}));
  } else if (method == "tools/call") {
    ToolCallJob job;
    job.id = request->id;
    job.request = std::move(request->message);
    job.session = session;
    job.out = out;
    start_tool_call(std::move(job));
  } else {
    send_response(*out, rpc_method_not_found(request->id, method));
  }
}

void serve_lines(int in_fd, const std::shared_ptr<const RemoteSession>& session,
                 const std::shared_ptr<ResponseWriter>& out, const std::optional<std::string>& instructions) {
  LineReader reader(in_fd);
  std::string line;
  // One buffer serves all lines. A tool call outlives its line, which is why its job holds the
  // parsed message and not a view of the text.
  while (reader.next(line)) {
    try {
      handle_request_line(line, session, out, instructions);
    } catch (...) {
      // One bad request never ends the server.
    }
  }
}

int serve_remote_mcp(const std::vector<std::string>& args) {
  // The exit status is 2 for wrong usage, 1 when the probe fails and 0 when the input ends.
  // Messages go to stderr because standard output carries the answers.
  if (args.size() != 3) {
    std::fputs("uso: velto --mcp-remote <destino> <puerto|-> <carpeta>\n", stderr);
    return 2;
  }
  Remote remote{args[0], parse_port_arg(args[1])};
  auto facts = probe_start(remote, args[2]);
  if (!facts) {
    std::fprintf(stderr, "velto: no se pudo conectar con %s: %s\n", remote.target.c_str(), facts.error().c_str());
    return 1;
  }
  // Tool-call threads hold their own references to both.
  auto session = std::make_shared<const RemoteSession>(RemoteSession{remote, args[2], facts->os == RemoteOs::windows});
  auto out = std::make_shared<ResponseWriter>(1);
  serve_lines(0, session, out, facts->instructions);
  // Calls still running are never answered.
  close_responses(*out);
  return 0;
}

}  // namespace velto
