// The line protocol of the remote tool server, without a target: requests
// that are answered on the main loop, ignored lines, and tool calls that fail
// before anything runs remotely.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "mcp/jsonrpc.hpp"
#include "mcp/response_writer.hpp"
#include "remote_mcp/remote_server.hpp"

using namespace velto;

namespace {

// A server end whose answers go into a pipe that the test reads.
class Loop : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion in `SetUp` makes the framework skip the test body, so no test runs on bad
    // descriptors. Close-on-exec keeps the pipe out of any program started meanwhile.
    ASSERT_EQ(::pipe2(fds_, O_CLOEXEC), 0);
    out_ = std::make_shared<ResponseWriter>(fds_[1]);
    // An unreachable target: any test that reached it would fail its check.
    session_ = std::make_shared<const RemoteSession>(RemoteSession{{"-nohost", std::nullopt}, "/srv/app", false});
  }
  void TearDown() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  // Tool calls answer from their own threads, so an answer may not be written yet when this
  // returns. Tests collect it with `output`.
  void send(const std::string& line) { handle_request_line(line, session_, out_); }
  // What was written, once it holds `lines` lines (or `wait` has passed).
  std::string output(std::size_t lines = 1, std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
    std::string got;
    // One deadline covers the whole wait; several short reads do not extend it.
    auto end = std::chrono::steady_clock::now() + wait;
    while (static_cast<std::size_t>(std::count(got.begin(), got.end(), '\n')) < lines) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fds_[0], POLLIN, 0};
      // Polling first means the read below has something to return and cannot block past the
      // deadline.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[65536];
      ssize_t n = ::read(fds_[0], buf, sizeof buf);
      if (n <= 0) break;
      // A read takes whatever is there, so the result can hold more lines than asked for. What was
      // read is gone from the pipe, and the next call starts after it.
      got.append(buf, static_cast<std::size_t>(n));
    }
    // On a time-out the partial text is returned, and the caller's comparison then shows what is
    // missing.
    return got;
  }
  int fds_[2] = {-1, -1};
  std::shared_ptr<ResponseWriter> out_;
  std::shared_ptr<const RemoteSession> session_;
};

TEST_F(Loop, AnswersPingAndUnknownMethodsWithExactBytes) {
  // Keys come out in alphabetical order and not in the order of the request, which is why "id"
  // stands before "jsonrpc".
  send(R"({"jsonrpc":"2.0","id":7,"method":"ping"})");
  EXPECT_EQ(output(), "{\"id\":7,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  // A null id still makes the line a request that gets an answer; only a missing id makes it a
  // notification.
  send(R"({"id":null,"method":"ping"})");
  EXPECT_EQ(output(), "{\"id\":null,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  send(R"({"id":"a","method":"resources/list"})");
  EXPECT_EQ(output(),
            "{\"error\":{\"code\":-32601,\"message\":\"método desconocido: resources/list\"},\"id\":\"a\","
            "\"jsonrpc\":\"2.0\"}\n");
  // A missing method and one that is not text both count as an unknown method with an empty name.
  send(R"({"id":3})");
  // The id may be any JSON value and is sent back with its content unchanged, though object keys
  // are sorted: {"b":2,"a":1} returns as {"a":1,"b":2}.
  send(R"({"id":[1,{"b":2,"a":1}],"method":5})");
  EXPECT_EQ(output(2),
            "{\"error\":{\"code\":-32601,\"message\":\"método desconocido: \"},\"id\":3,\"jsonrpc\":\"2.0\"}\n"
            "{\"error\":{\"code\":-32601,\"message\":\"método desconocido: \"},\"id\":[1,{\"a\":1,\"b\":2}],"
            "\"jsonrpc\":\"2.0\"}\n");
}

TEST_F(Loop, IgnoresLinesThatAreNotRequests) {
  // Silence is expected for broken JSON, for values that are not objects, including a batch array,
  // and for objects without an id. The last line begins with a valid ping, but the second object
  // after it spoils the whole line.
  for (const char* line : {"", "   ", "not json", "{\"id\":1,", "[{\"id\":1,\"method\":\"ping\"}]", "42",
                           "\"ping\"", "{\"method\":\"ping\"}", "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}",
                           "{\"id\":1,\"method\":\"ping\"} {\"id\":2}"})
    send(line);
  // This ping marks the end. Had an earlier line been answered, that answer would stand before
  // this one in the pipe and the comparison would fail. It also shows that blanks around a request
  // are accepted.
  send("  {\"id\":9,\"method\":\"ping\"}\t ");
  EXPECT_EQ(output(), "{\"id\":9,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
}

TEST_F(Loop, ListsTheSixToolsByteForByte) {
  send(R"({"id":1,"method":"tools/list","params":{}})");
  // The tool texts contain a closing parenthesis followed by a quote, as in "(1-based)", which
  // would end a plain raw string, hence the J delimiter. The tools keep their listed order while
  // the keys inside each object are sorted.
  const std::string expected =
      R"({"id":1,"jsonrpc":"2.0","result":{"tools":[)"
      R"J({"annotations":{"readOnlyHint":true},"description":"Reads a file of the remote project. Lines come numbered (cat -n style). Use offset/limit for long files.","inputSchema":{"properties":{"file_path":{"description":"Path of the file (relative to the project folder, or absolute)","type":"string"},"limit":{"description":"How many lines (default 2000)","type":"number"},"offset":{"description":"First line to read (1-based)","type":"number"}},"required":["file_path"],"type":"object"},"name":"Read"},)J"
      R"J({"annotations":{"readOnlyHint":false},"description":"Creates or overwrites a file of the remote project with the given content.","inputSchema":{"properties":{"content":{"description":"The full content","type":"string"},"file_path":{"description":"Path of the file","type":"string"}},"required":["file_path","content"],"type":"object"},"name":"Write"},)J"
      R"J({"annotations":{"readOnlyHint":false},"description":"Replaces exact text in a file of the remote project. old_string must be unique unless replace_all is set. Read the file first.","inputSchema":{"properties":{"file_path":{"description":"Path of the file","type":"string"},"new_string":{"description":"Text to put instead","type":"string"},"old_string":{"description":"Exact text to replace","type":"string"},"replace_all":{"description":"Replace every occurrence","type":"boolean"}},"required":["file_path","old_string","new_string"],"type":"object"},"name":"Edit"},)J"
      R"J({"annotations":{"readOnlyHint":true},"description":"Lists the project's files matching a glob such as `**/*.ts` or `src/*.json` (git-tracked or not ignored).","inputSchema":{"properties":{"path":{"description":"Folder to search in (default: the project folder)","type":"string"},"pattern":{"description":"Glob to match","type":"string"}},"required":["pattern"],"type":"object"},"name":"Glob"},)J"
      R"J({"annotations":{"readOnlyHint":true},"description":"Searches file contents with a regular expression in the remote project.","inputSchema":{"properties":{"-i":{"description":"Case insensitive","type":"boolean"},"glob":{"description":"Only files whose name matches this glob, e.g. `*.ts`","type":"string"},"output_mode":{"description":"Lines (default), file names, or counts","enum":["content","files_with_matches","count"],"type":"string"},"path":{"description":"File or folder to search (default: the project folder)","type":"string"},"pattern":{"description":"Regular expression","type":"string"}},"required":["pattern"],"type":"object"},"name":"Grep"},)J"
      R"J({"annotations":{"readOnlyHint":false},"description":"Runs a shell command in the remote project folder and returns its output and exit code. POSIX sh on Unix machines, Windows PowerShell 5.1 on Windows.","inputSchema":{"properties":{"command":{"description":"The command","type":"string"},"description":{"description":"What it does, in a few words","type":"string"},"timeout":{"description":"Milliseconds before it's stopped (max 600000)","type":"number"}},"required":["command"],"type":"object"},"name":"Bash"})J"
      "]}}\n";
  EXPECT_EQ(output(), expected);
}

// Calls that are refused before any script runs answer at once, on their own thread.
TEST_F(Loop, RefusesUnknownToolsAndMissingArguments) {
  // Tool names are case-sensitive, and a missing name reads as an empty one. An argument of the
  // wrong type is reported just like a missing one, so `"file_path":5` gives the same text as no
  // arguments. An empty `old_string` is present but has its own refusal.
  struct Case {
    const char* params;
    const char* text;
  } cases[] = {
      {R"({"name":"read","arguments":{"file_path":"a"}})", "herramienta desconocida: read"},
      {R"({"arguments":{}})", "herramienta desconocida: "},
      {R"({"name":"Read","arguments":{"file_path":5}})", "falta `file_path`"},
      {R"({"name":"Read"})", "falta `file_path`"},
      {R"({"name":"Write","arguments":{"file_path":"a"}})", "falta `content`"},
      {R"({"name":"Edit","arguments":{"file_path":"a","old_string":"x"}})", "falta `new_string`"},
      {R"({"name":"Edit","arguments":{"file_path":"a","old_string":"","new_string":"y"}})", "old_string está vacío"},
      {R"({"name":"Glob","arguments":[]})", "falta `pattern`"},
      {R"({"name":"Grep","arguments":{"pattern":null}})", "falta `pattern`"},
      {R"({"name":"Bash","arguments":{"command":["ls"]}})", "falta `command`"},
  };
  // Each answer is read before the next call is sent, because calls on separate threads could
  // otherwise answer in a different order.
  for (const auto& c : cases) {
    send(std::string(R"({"id":3,"method":"tools/call","params":)") + c.params + "}");
    // The expected line is built with the server's own helper, so this loop checks the texts; the
    // exact bytes of the envelope are pinned by the comparison after it.
    std::string expected = dump(tool_call_answer(3, c.text, true)) + "\n";
    EXPECT_EQ(output(), expected) << c.params;
  }
  EXPECT_EQ(dump(tool_call_answer(3, "done", false)),
            R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"done","type":"text"}],"isError":false}})");
}

TEST_F(Loop, KeepsEveryAnswerOneWholeLineUnderConcurrentCalls) {
  constexpr int kCalls = 64;
  // The tool does not exist, so the calls are refused without touching the target and the threads
  // compete mainly for the writer.
  for (int i = 0; i < kCalls; ++i)
    send(R"({"id":)" + std::to_string(i) + R"(,"method":"tools/call","params":{"name":"Nope"}})");
  // Waits for 64 line ends. If some are missing, the time-out returns what came and the checks
  // below fail.
  std::string got = output(kCalls);
  std::vector<bool> seen(kCalls, false);
  std::size_t start = 0;
  while (start < got.size()) {
    auto nl = got.find('\n', start);
    ASSERT_NE(nl, std::string::npos);
    // Two answers mixed into each other would not parse as a single object.
    auto msg = parse_json(std::string_view(got).substr(start, nl - start));
    ASSERT_TRUE(msg && msg->is_object());
    int id = (*msg)["id"].get<int>();
    // Ids run from 0 to 63 and serve as the index. Answers may come in any order, but none twice.
    EXPECT_FALSE(seen[id]);
    seen[id] = true;
    start = nl + 1;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kCalls);
}

TEST(ServerArgs, ReadsThePortLikeAnUnsigned16BitNumber) {
  // The number is always decimal, so "0022" is 22 and "0x16" is refused. One leading plus is
  // allowed, but a lone sign, a minus or surrounding blanks are not. 65536 is just past the range,
  // and a text of twenty digits must be refused and not wrap around to some valid port.
  struct Case {
    const char* text;
    std::optional<std::uint16_t> port;
  } cases[] = {{"22", 22},          {"+22", 22},          {"0", 0},          {"65535", 65535}, {"0022", 22},
               {"-", std::nullopt}, {"", std::nullopt},   {"0x16", std::nullopt}, {"70000", std::nullopt},
               {"65536", std::nullopt}, {" 22", std::nullopt}, {"22 ", std::nullopt}, {"+", std::nullopt},
               {"-22", std::nullopt}, {"99999999999999999999", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_port_arg(c.text), c.port) << c.text;
}

TEST(ServerArgs, InstructionsNameTheProjectAndKeep8000Characters) {
  RemoteSession posix{{"me@box", 22}, "~/app", false};
  RemoteSession win{{"w", std::nullopt}, "C:\\src", true};
  EXPECT_EQ(instructions_intro(posix),
            "These tools work on the project folder `~/app` on the remote machine `me@box` (Unix). Use them for "
            "every file and command of the project.");
  EXPECT_EQ(instructions_intro(win),
            "These tools work on the project folder `C:\\src` on the remote machine `w` (Windows; Bash runs Windows "
            "PowerShell 5.1). Use them for every file and command of the project.");
  std::string text;
  // This letter takes two bytes in UTF-8, so the text is 10000 characters but 20000 bytes long.
  for (int i = 0; i < 10000; ++i) text += "é";
  std::string got = instructions_with_file("I.", "AGENTS.md", text);
  // 8000 characters are 16000 bytes here. A limit counted in bytes would keep only 4000 letters,
  // and with an odd limit could cut one in half.
  EXPECT_EQ(got, "I.\n\nInstructions from the project's AGENTS.md:\n" + text.substr(0, 16000));
  // An empty file still gets its heading, with nothing after the line break.
  EXPECT_EQ(instructions_with_file("I.", "CLAUDE.md", ""), "I.\n\nInstructions from the project's CLAUDE.md:\n");
}

}  // namespace
