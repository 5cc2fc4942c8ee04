// The harness protocol end to end, through the real velto-harness process.
#include <gtest/gtest.h>

#include "core/json_util.hpp"
#include "core/process.hpp"

using namespace velto;

TEST(Harness, AnswersRejectsAndExitsAtEndOfInput) {
  SpawnOptions o;
  o.program = VELTO_BINARY_DIR "/src/app/velto-harness";
  o.env = environment_with({"SHELL=/bin/dash"});
  std::string input =
      "{\"id\":1,\"cmd\":\"default_shell\"}\n"
      "{\"id\":2,\"cmd\":\"pty_kil\",\"args\":{}}\n"
      "not json\n"
      "{\"id\":\"x\",\"cmd\":\"local_hostname\",\"args\":{\"ignored\":true}}\n"
      "{\"id\":4,\"cmd\":\"link_vault_write\",\"args\":{\"data\":7}}\n"
      "{\"id\":5,\"cmd\":\"default_shell\",\"bytes\":\"AAEC\"}\n";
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
  ASSERT_EQ(lines.size(), 6u) << r->out;
  EXPECT_EQ(lines[0], json::parse(R"({"id":1,"ok":"/bin/dash"})"));
  EXPECT_EQ(lines[1], json::parse(R"({"id":2,"err":"Command pty_kil not found"})"));
  EXPECT_EQ(lines[2]["id"], nullptr);
  EXPECT_EQ(lines[3]["id"], "x");
  EXPECT_TRUE(lines[3]["ok"].is_string());
  EXPECT_EQ(lines[4]["err"],
            "invalid args `data` for command `link_vault_write`: invalid type: integer `7`, expected a string");
  EXPECT_EQ(lines[5], json::parse(R"({"id":5,"ok":"/bin/dash"})"));
}
