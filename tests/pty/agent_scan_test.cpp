// Finding agents below the terminals' programs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "call.hpp"
#include "../fixtures/wait.hpp"
#include "pty/agent_scan.hpp"
#include "pty/pty_manager.hpp"
#include "pty/pty_commands.hpp"
#include "recording_host.hpp"

namespace fs = std::filesystem;
using namespace velto;

namespace {

TEST(ClassifyAgent, TableOfArgumentTexts) {
  struct Case {
    const char* args;
    const char* kind;  // nullptr: not an agent
  } cases[] = {
      {"", nullptr},
      {"   ", nullptr},
      {"claude", "claude"},
      {"/usr/local/bin/claude --resume x", "claude"},
      {"Claude", nullptr},
      {"claude-code", nullptr},
      {"/opt/@anthropic-ai/claude-code/cli.js", "claude"},
      {"node /usr/lib/node_modules/@anthropic-ai/claude-code/cli.js -p", "claude"},
      {"bun /x/codex", "codex"},
      {"deno run codex", nullptr},  // only the second word is looked at
      {"codex", "codex"},
      {"/x/codex-x86_64-unknown-linux-musl app-server", "codex"},
      {"CODEX", nullptr},
      {"node /x/@openai/codex/bin/codex.js", "codex"},
      {"node", nullptr},
      {"node server.js", nullptr},
      {"python3 /x/@anthropic-ai/claude-code/cli.js", nullptr},
      {"sh -c claude", nullptr},
      {"/dir/", nullptr},
      {"node\tclaude", "claude"},
      {"/usr/bin/node /x/node /y/claude", nullptr},
  };
  for (const auto& c : cases) {
    auto got = classify_agent_process(c.args);
    if (c.kind) {
      EXPECT_EQ(got, std::optional<std::string>(c.kind)) << c.args;
    } else {
      EXPECT_FALSE(got.has_value()) << c.args;
    }
  }
}

TEST(FindAgents, WalksTheTreeBelowEachTerminal) {
  // 10: terminal 1's shell (itself "claude": never classified); 20: terminal 2's shell.
  std::string ps =
      "   10     1 claude\n"
      "   11    10 bash\n"
      "   12    11 /usr/bin/claude -p\n"
      "   13    12 codex app-server\n"      // inside an agent: never looked at
      "   14    11 claude second\n"         // a second claude: skipped
      "   15    10 node /x/@openai/codex/cli.js\r\n"
      "   16    15 claude under-codex\n"
      "   20     1 zsh\n"
      "   21    20 node\n"                  // not an agent: its children are examined
      "   22    21 claude\n"
      "garbage line\n"
      "   30\n"
      "  -5    20 claude\n"
      "99999999999 20 codex\n"
      "   31    20\n";
  auto agents = find_agents(ps, {{1, 10}, {2, 20}, {3, 77}});
  ASSERT_EQ(agents.size(), 3u);
  // Terminal 1: among the children of 10, bash (11) is pushed and examined after 15.
  EXPECT_EQ(agents_json(agents),
            "[{\"ptyId\":1,\"kind\":\"codex\",\"pid\":15},{\"ptyId\":1,\"kind\":\"claude\",\"pid\":12},"
            "{\"ptyId\":2,\"kind\":\"claude\",\"pid\":22}]");
  EXPECT_EQ(agents_json({}), "[]");
  EXPECT_TRUE(find_agents("", {{1, 10}}).empty());
}

TEST(AgentsScan, FindsAgentsNestedBelowATerminalsShell) {
  fs::path dir = fs::temp_directory_path() / ("velto-scan-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const char* name : {"claude", "codex"}) fs::create_symlink("/bin/sleep", dir / name);

  Dispatcher d;
  register_pty_commands(d);
  velto::testing::RecordingHost host;
  // No terminal: no process lister needed, an empty list.
  EXPECT_EQ(velto::testing::call(d, host, "agents_scan").json, "[]");

  auto spawn = [&](const std::string& program, json args, std::uint32_t channel) {
    Answer a = velto::testing::call(
        d, host, "pty_spawn",
        {{"shell", program}, {"args", args}, {"cols", 80}, {"rows", 24}, {"onData", "__CHANNEL__:" + std::to_string(channel)}});
    EXPECT_TRUE(a.ok) << a.json;
    return static_cast<std::uint32_t>(std::stoul(a.json));
  };
  std::string c = (dir / "claude").string(), x = (dir / "codex").string();
  // The shell runs a subshell that starts both agents; the terminal's own
  // program is a claude in the second terminal and is not reported.
  std::uint32_t t1 = spawn("/bin/sh", {"-c", "(" + c + " 101 & " + x + " 102 & " + c + " 103 & wait); echo"}, 1);
  std::uint32_t t2 = spawn(c, {"104"}, 2);

  json found;
  velto::testing::wait_until([&] {
    found = velto::testing::ok_json(velto::testing::call(d, host, "agents_scan"));
    return found.size() >= 2;
  });
  ASSERT_EQ(found.size(), 2u) << found.dump();
  std::set<std::string> kinds;
  for (const auto& e : found) {
    EXPECT_EQ(e["ptyId"], t1);
    kinds.insert(e["kind"].get<std::string>());
    EXPECT_NE(e["pid"], 0);
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"claude", "codex"}));

  // A process lister that cannot be found gives nothing.
  std::string path = std::getenv("PATH");
  ::setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(velto::testing::call(d, host, "agents_scan").json, "[]");
  ::setenv("PATH", path.c_str(), 1);

  for (std::uint32_t id : {t1, t2}) EXPECT_TRUE(velto::testing::call(d, host, "pty_kill", {{"id", id}}).ok);
  EXPECT_TRUE(host.wait_event("pty-exit", t1));
  EXPECT_TRUE(host.wait_event("pty-exit", t2));
  fs::remove_all(dir);
}

}  // namespace
