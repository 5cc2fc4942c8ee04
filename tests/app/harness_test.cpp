// The harness protocol end to end, through the real velto-harness process.
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/json_util.hpp"
#include "core/process.hpp"

using namespace velto;

// Sends nine requests to one process in a single input and matches the replies by position, so
// their order is checked too. Exit code 0 shows that the end of input is a normal way to stop.
TEST(Harness, AnswersRejectsAndExitsAtEndOfInput) {
  SpawnOptions o;
  o.program = VELTO_BINARY_DIR "/src/app/velto-harness";
  // Fixes the answer of default_shell, which would otherwise depend on who runs the test.
  o.env = environment_with({"SHELL=/bin/dash"});
  std::string input =
      "{\"id\":1,\"cmd\":\"default_shell\"}\n"
      "{\"id\":2,\"cmd\":\"pty_kil\",\"args\":{}}\n"
      "not json\n"
      "{\"id\":\"x\",\"cmd\":\"local_hostname\",\"args\":{\"ignored\":true}}\n"
      "{\"id\":4,\"cmd\":\"link_vault_write\",\"args\":{\"data\":7}}\n"
      "{\"id\":5,\"cmd\":\"default_shell\",\"bytes\":\"AAEC\"}\n"
      // The shell's own commands, through the same door as the window's page.
      "{\"id\":6,\"cmd\":\"plugin:app|name\"}\n"
      "{\"id\":7,\"cmd\":\"plugin:window|close\"}\n"
      "{\"id\":8,\"cmd\":\"plugin:window|title\"}\n";
  auto r = run_probe(o, std::chrono::seconds(20), input);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->code, 0);
  std::vector<json> lines;
  std::size_t start = 0;
  while (start < r->out.size()) {
    auto end = r->out.find('\n', start);
    auto j = parse_json(r->out.substr(start, end - start));
    ASSERT_TRUE(j) << r->out;
    lines.push_back(*j);
    start = end + 1;
  }
  // The line that is not JSON must be answered too, or the count would be eight and the later
  // indexes would shift.
  ASSERT_EQ(lines.size(), 9u) << r->out;
  EXPECT_EQ(lines[0], json::parse(R"({"id":1,"ok":"/bin/dash"})"));
  EXPECT_EQ(lines[1], json::parse(R"({"id":2,"err":"Command pty_kil not found"})"));
  // No id can be read from the malformed line, so its reply has null there.
  EXPECT_EQ(lines[2]["id"], nullptr);
  EXPECT_EQ(lines[3]["id"], "x");
  // The host name differs between machines, so only its type is checked; the string id must come
  // back unchanged.
  EXPECT_TRUE(lines[3]["ok"].is_string());
  EXPECT_EQ(lines[4]["err"],
            "invalid args `data` for command `link_vault_write`: invalid type: integer `7`, expected a string");
  // The extra "bytes" field must not alter the answer of request 1.
  EXPECT_EQ(lines[5], json::parse(R"({"id":5,"ok":"/bin/dash"})"));
  EXPECT_EQ(lines[6], json::parse(R"({"id":6,"ok":"Velto"})"));
  // The two refusals differ: close is rejected by permission, title as unknown.
  EXPECT_EQ(lines[7], json::parse(R"({"id":7,"err":"Command plugin:window|close not allowed by ACL"})"));
  EXPECT_EQ(lines[8], json::parse(R"({"id":8,"err":"Command plugin:window|title not found"})")) << "no window here";
}

// Chats started under the harness name it as their tool server: it serves
// both modes as velto does, usage lines included.
TEST(Harness, ServesTheToolServerModesAsVeltoDoes) {
  auto run = [](const std::string& program, const std::vector<std::string>& args, const std::string& input) {
    SpawnOptions o;
    o.program = program;
    o.args = args;
    auto r = run_probe(o, std::chrono::seconds(20), input);
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a lambda that yields
    // a value; a failed start gives an empty output instead.
    EXPECT_TRUE(r) << r.error();
    return r ? r.value() : ProbeOutput{};
  };
  const std::string harness = VELTO_BINARY_DIR "/src/app/velto-harness";
  const std::string velto = VELTO_BINARY_DIR "/src/app/velto";
  // The pid keeps test processes running at the same time out of each other's folder.
  std::string vault = ::testing::TempDir() + "velto-harness-brain-" + std::to_string(::getpid());
  const std::string input =
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-06-18\"}}\n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/list\"}\n";
  auto from_harness = run(harness, {"--mcp-brain", vault, "-", "Claude"}, input);
  auto from_velto = run(velto, {"--mcp-brain", vault, "-", "Claude"}, input);
  EXPECT_EQ(from_harness.code, 0);
  // Checked against a literal, so that two equally empty outputs cannot satisfy the comparison
  // below.
  EXPECT_NE(from_harness.out.find("{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n"), std::string::npos)
      << from_harness.out;
  EXPECT_EQ(from_harness.out, from_velto.out);

  // Both argument lists are incomplete, and each program must refuse them with code 2 and the same
  // standard error.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--mcp-brain", vault},
                                               std::vector<std::string>{"--mcp-remote", "a", "-"}}) {
    auto h = run(harness, args, "");
    auto v = run(velto, args, "");
    EXPECT_EQ(h.code, 2);
    EXPECT_EQ(h.code, v.code);
    EXPECT_EQ(h.err, v.err);
  }
  std::error_code ec;
  // The error_code overload reports failure without throwing, so a failed cleanup does not fail
  // the test.
  std::filesystem::remove_all(vault, ec);
}
