// The brain tool server's line loop, answers and exit rules.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <csignal>
#include <thread>

#include "brain_mcp/brain_server.hpp"
#include "core/process.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;

// Tests the tool server at three levels: one request string turned into one answer, the line loop
// over pipes, and the built executable with its exit codes. Answers are compared as raw text where
// key order matters and parsed where single fields do. The loop ends at the end of its input, so
// the helpers must close the writing side or the server would wait for ever. Vaults live in
// temporary folders removed at the end of each test.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char tmpl[] = "/tmp/velto-brain-mcp-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    // With an error_code a failed removal does not throw out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Feeds `input` to serve_brain_mcp through a pipe and returns what it wrote.
std::string serve(const BrainSession& session, const std::string& input) {
  // The server reads from in[0] and writes to out[1]; the two threads hold the other ends.
  int in[2], out[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  // Writing needs its own thread because a pipe holds a limited amount: the 300000 byte line would
  // block before the server began to read.
  std::thread writer([&] {
    (void)!write(in[1], input.data(), input.size());
    // Closing gives the server its end of input; without it serve_brain_mcp would keep waiting for
    // another line.
    close(in[1]);
  });
  std::string output;
  // Output is drained while the server runs, or a long answer would fill the pipe and block it.
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<std::size_t>(n));
  });
  serve_brain_mcp(session, in[0], out[1]);
  // The reader sees the end once this side is closed, so it must happen before the reader is
  // joined.
  close(out[1]);
  writer.join();
  reader.join();
  // Closed after the writer is joined, because writing to a pipe with no reader raises SIGPIPE.
  // That matters when the server stops before the end of its input.
  close(in[0]);
  close(out[0]);
  return output;
}

class BrainServer : public ::testing::Test {
 protected:
  TempDir dir;
  // Declared after `dir`, since members are initialised in order and this one uses its path.
  BrainSession session = open_brain_session(dir.path().string(), std::nullopt, "Claude");
};

TEST_F(BrainServer, AnswersEachMethodWithSortedKeys) {
  struct Case {
    std::string request;
    // Empty when the line gets no answer at all, which differs from an answer that holds an error.
    std::optional<std::string> answer;
  };
  // The id comes back with its own type, null included, and even keys inside it are sorted. A
  // message without an id gets no answer, while the same method with an id gets an error. A failed
  // tool call is a normal result with `isError` set, not a protocol error.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", R"({"id":7,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":"x","method":"ping"})", R"({"id":"x","jsonrpc":"2.0","result":{}})"},
      {R"({"id":{"b":1,"a":[2]},"method":"ping"})", R"({"id":{"a":[2],"b":1},"jsonrpc":"2.0","result":{}})"},
      {R"({"id":3})", R"({"error":{"code":-32601,"message":"método desconocido: "},"id":3,"jsonrpc":"2.0"})"},
      {R"({"id":3,"method":5})", R"({"error":{"code":-32601,"message":"método desconocido: "},"id":3,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":"PING"})", R"({"error":{"code":-32601,"message":"método desconocido: PING"},"id":1,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":"notifications/initialized"})",
       R"({"error":{"code":-32601,"message":"método desconocido: notifications/initialized"},"id":1,"jsonrpc":"2.0"})"},
      {R"({"method":"notifications/initialized"})", std::nullopt},
      {R"([{"id":1,"method":"ping"}])", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"{\"id\":1,", std::nullopt},
      {R"({"id":1,"method":"ping"} x)", std::nullopt},
      {R"({"id":9,"method":"tools/call"})",
       R"({"id":9,"jsonrpc":"2.0","result":{"content":[{"text":"Herramienta desconocida: ","type":"text"}],"isError":true}})"},
      {R"({"id":9,"method":"tools/call","params":{"name":"brain_read"}})",
       R"({"id":9,"jsonrpc":"2.0","result":{"content":[{"text":"Falta `note`.","type":"text"}],"isError":true}})"},
      {R"({"id":9,"method":"tools/call","params":{"name":"brain_search","arguments":{"query":"x"}}})",
       R"({"id":9,"jsonrpc":"2.0","result":{"content":[{"text":"No notes match.","type":"text"}],"isError":false}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(handle_brain_request(session, c.request), c.answer) << c.request;
  // Deep nesting is a line that does not parse, not a crash.
  EXPECT_EQ(handle_brain_request(session, "{\"id\":" + std::string(100000, '[') + std::string(100000, ']') + "}"),
            std::nullopt);
}

TEST_F(BrainServer, InitializeEchoesTheVersionAndListsTools) {
  auto version = [&](const std::string& params) {
    // `params` is spliced in with its own leading comma, so an empty string gives a request
    // without that member.
    auto answer = handle_brain_request(session, R"({"id":1,"method":"initialize")" + params + "}");
    return json::parse(*answer)["result"]["protocolVersion"].get<std::string>();
  };
  EXPECT_EQ(version(R"(,"params":{"protocolVersion":"2024-11-05"})"), "2024-11-05");
  // Any string is echoed, even an empty one; a number or a missing value gives the server's own
  // version.
  EXPECT_EQ(version(R"(,"params":{"protocolVersion":""})"), "");
  EXPECT_EQ(version(R"(,"params":{"protocolVersion":3})"), "2025-06-18");
  EXPECT_EQ(version(""), "2025-06-18");
  std::string init = *handle_brain_request(session, R"({"id":1,"method":"initialize"})");
  // The 67 characters end inside the key after `capabilities`. Raw text is compared because
  // parsing would lose the order of the keys.
  EXPECT_EQ(init.substr(0, 67), R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"inst)");
  EXPECT_NE(init.find(R"("serverInfo":{"name":"velto-brain","version":"0.1.0"}}})"), std::string::npos);

  json tools = json::parse(*handle_brain_request(session, R"({"id":2,"method":"tools/list"})"))["result"]["tools"];
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools[0]["name"], "brain_search");
  EXPECT_EQ(tools[1]["name"], "brain_read");
  EXPECT_EQ(tools[2]["name"], "brain_write");
  EXPECT_EQ(tools[2]["annotations"]["readOnlyHint"], false);
  // The order in the array counts for this comparison, unlike that of object keys.
  EXPECT_EQ(tools[2]["inputSchema"]["required"], json({"note", "content", "reason"}));
  EXPECT_EQ(tools[0]["inputSchema"]["properties"]["limit"]["type"], "number");
}

TEST_F(BrainServer, ToolTextsAreCut) {
  // The stream is a temporary, so the file is flushed and closed before the request reads it.
  std::ofstream(dir.path() / "Largo.md") << std::string(40000, 'x');
  json answer = json::parse(*handle_brain_request(
      session, R"({"id":1,"method":"tools/call","params":{"name":"brain_read","arguments":{"note":"Largo"}}})"));
  std::string text = answer["result"]["content"][0]["text"];
  // The reply puts 60 bytes of path, links and separator before the note: 40060 in all, less the
  // 30000 kept, leaves 10060.
  EXPECT_EQ(text.size(), 30000 + std::string("\n… (10060 more characters cut)").size());
  EXPECT_EQ(text.substr(30000), "\n… (10060 more characters cut)");
}

TEST_F(BrainServer, ReadsLinesUntilTheEndOrBadUtf8) {
  std::string pong1 = R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n";
  std::string pong2 = R"({"id":2,"jsonrpc":"2.0","result":{}})" "\n";
  // A carriage return before the newline is accepted, an empty line is skipped, and the last line
  // is answered without its newline.
  EXPECT_EQ(serve(session, "{\"id\":1,\"method\":\"ping\"}\r\n\n{\"id\":2,\"method\":\"ping\"}"), pong1 + pong2);
  // The line with the 0xFF byte ends the loop, so the valid ping after it is not answered.
  EXPECT_EQ(serve(session, "{\"id\":1,\"method\":\"ping\"}\n{\"id\":\"\xff\"}\n{\"id\":2,\"method\":\"ping\"}\n"), pong1);
  EXPECT_EQ(serve(session, ""), "");
  // A long line is read whole.
  std::string big(300000, 'y');
  std::string out = serve(session, "{\"id\":\"" + big + "\",\"method\":\"ping\"}\n");
  EXPECT_EQ(out, "{\"id\":\"" + big + "\",\"jsonrpc\":\"2.0\",\"result\":{}}\n");
}

// The mode's exit rules, with the real executable.
struct ModeRun {
  std::string out, err;
  std::optional<int> code;
};

// Runs the built program once and collects both streams and the exit code. The whole input is
// written before any output is read, so it should stay short.
ModeRun run_velto(const std::vector<std::string>& args, const std::string& input) {
  SpawnOptions o;
  o.program = VELTO_BINARY_DIR "/src/app/velto";
  o.args = args;
  o.pipe_stdin = o.pipe_stdout = o.pipe_stderr = true;
  auto child = spawn_process(o);
  EXPECT_TRUE(child.ok());
  ModeRun r;
  // A server that refuses its arguments may be gone before its input is written.
  ::signal(SIGPIPE, SIG_IGN);
  (void)!write((*child)->stdin_fd, input.data(), input.size());
  (*child)->close_stdin();
  auto drain = [](int fd, std::string& into) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) into.append(buf, static_cast<std::size_t>(n));
  };
  // Both streams are read at once: a child blocked on a full stderr would never close stdout.
  std::thread err([&] { drain((*child)->stderr_fd, r.err); });
  drain((*child)->stdout_fd, r.out);
  err.join();
  // Waits after both streams have ended, so nothing the child wrote is lost.
  r.code = (*child)->wait();
  return r;
}

TEST(BrainMode, ExitsAsTheCommandLineSays) {
  TempDir dir;
  std::string vault = (dir.path() / "cerebro").string();
  // Input that ends at once is a normal exit, and the vault folders have been made by then.
  ModeRun empty = run_velto({"--mcp-brain", vault, "-", "Claude"}, "");
  EXPECT_EQ(empty.code, 0);
  EXPECT_EQ(empty.out, "");
  EXPECT_TRUE(fs::is_directory(dir.path() / "cerebro/.velto/historial"));

  std::ofstream(dir.path() / "archivo") << "x";
  std::string below_file = (dir.path() / "archivo/cerebro").string();
  // The vault is prepared before any line is answered, so the ping gets no reply on stdout.
  ModeRun bad = run_velto({"--mcp-brain", below_file, "-", "Claude"}, "{\"id\":1,\"method\":\"ping\"}\n");
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "velto: No se pudo crear el cerebro en " + below_file + ": Not a directory\n");

  ModeRun relative = run_velto({"--mcp-brain", "relativo", "-", "Claude"}, "");
  EXPECT_EQ(relative.code, 1);
  EXPECT_EQ(relative.err, "velto: La carpeta del cerebro no es una ruta absoluta: relativo\n");

  // A missing agent name is a usage error with code 2, apart from the code 1 of a vault that
  // cannot be used.
  ModeRun usage = run_velto({"--mcp-brain", vault, "-"}, "");
  EXPECT_EQ(usage.code, 2);
  EXPECT_EQ(usage.err, "uso: velto --mcp-brain <cerebro> <proyecto|-> <agente>\n");
}

}  // namespace
}  // namespace velto
