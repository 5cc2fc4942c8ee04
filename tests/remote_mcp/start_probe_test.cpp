// The start run of the remote tool server: its script run by a real POSIX
// shell as sshd would run it, and the reading of what it prints.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "core/process.hpp"
#include "remote_mcp/start_probe.hpp"
#include "ssh/ssh_command.hpp"

using namespace velto;
namespace fs = std::filesystem;

namespace {

// Runs the start command with /bin/sh in `home` as sshd would, the input for
// `folder` on standard input, and returns what follows the marker.
std::string run_start_locally(const fs::path& home, const std::string& folder, const std::string& mark) {
  SpawnOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", std::string(kStartProbeCommand)};
  o.cwd = home.string();
  o.env = environment_with({"HOME=" + home.string(), "SHELL=/bin/sh"}, {"ENV"});
  auto input = start_input(folder, mark);
  auto r = run_probe(o, std::chrono::seconds(20), input);
  EXPECT_TRUE(r) << r.error();
  if (!r) return {};
  EXPECT_EQ(r->out.rfind("%OS% :OS\n", 0), 0u) << r->out;
  auto at = r->out.find("__VELTO_BEGIN__\n");
  EXPECT_NE(at, std::string::npos) << r->out;
  return at == std::string::npos ? std::string() : r->out.substr(at + 16);
}

void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

}  // namespace

TEST(StartProbe, ReadsClaudeElseAgentsThroughARealShell) {
  fs::path home = fs::temp_directory_path() / ("velto-start-" + std::to_string(::getpid()));
  fs::remove_all(home);
  const std::string mark = "__VELTO_END_0123456789abcdef01234567__";
  // A file may hold the marks' look-alikes; only the run's own mark counts.
  const std::string tricky = "a\n__VELTO_BEGIN__\n\n__VELTO_END_fake__ 1\nb";
  put(home / "both/CLAUDE.md", tricky);
  put(home / "both/AGENTS.md", "agents");
  put(home / "agents/AGENTS.md", "only agents\n");
  put(home / "empty/CLAUDE.md", "");
  put(home / "sp ace/it's/CLAUDE.md", "quoted");
  fs::create_directories(home / "none");
  struct Case {
    std::string folder;
    std::string name, text;
  };
  for (const Case& c : {Case{"~/both", "CLAUDE.md", tricky}, Case{"~/agents", "AGENTS.md", "only agents\n"},
                        Case{"~/empty", "CLAUDE.md", ""}, Case{(home / "sp ace/it's").string(), "CLAUDE.md", "quoted"},
                        Case{(home / "none").string(), "", ""}}) {
    SCOPED_TRACE(c.folder);
    auto file = parse_start_reads(run_start_locally(home, c.folder, mark), mark);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->name, c.name);
    EXPECT_EQ(file->text, c.text);
  }
  fs::remove_all(home);
}

TEST(StartProbe, OutputThatIsNotWholeIsNotRead) {
  const std::string m = "__VELTO_END_x__";
  for (const std::string& out : std::vector<std::string>{"", "text without marks", "cut\n" + m, "cut\n" + m + " 0",
                                "\n" + m + " 3\n" + "second cut"}) {
    EXPECT_FALSE(parse_start_reads(out, m)) << out;
  }
  auto second = parse_start_reads("\n" + m + " 3\n" + "two\n" + m + " 0\n", m);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->name, "AGENTS.md");
  EXPECT_EQ(second->text, "two");
  auto neither = parse_start_reads("\n" + m + " 3\n\n" + m + " 1\n", m);
  ASSERT_TRUE(neither);
  EXPECT_EQ(neither->name, "");
}
