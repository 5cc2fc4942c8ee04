// The agent status probe and the project file listing on this computer.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "providers/agent_status.hpp"
#include "providers/project_files.hpp"

namespace fs = std::filesystem;
using namespace velto;

namespace {

// Folder of the fake command-line tools. Placed first on the search path, it makes them win over
// installed programs of the same name.
const std::string kStandins = VELTO_SOURCE_DIR "/tests/standins";

// Compares whole scripts, because parse_agent_status depends on their markers: version, separator,
// login status, then the exit code. The code has to be printed straight after the status command,
// since any command in between would replace $?. A missing program prints its own marker and exits
// with 0, so it reads as an answer and not as a failed run.
TEST(AgentStatusScript, PosixAndWindowsTexts) {
  EXPECT_EQ(agent_status_script("codex", false),
            "command -v codex >/dev/null 2>&1 || { echo __VELTO_MISSING__; exit 0; }; codex --version 2>/dev/null | "
            "head -1; echo __VELTO_SEP__; codex login status 2>&1; echo __VELTO_CODE__$?");
  EXPECT_EQ(agent_status_script("claude", true),
            "if (-not (Get-Command claude -ErrorAction SilentlyContinue)) { '__VELTO_MISSING__'; exit 0 }\n"
            "& claude --version 2>$null | Select-Object -First 1\n"
            "'__VELTO_SEP__'\n"
            "& claude auth status --json 2>&1 | ForEach-Object { \"$_\" }\n"
            "'__VELTO_CODE__' + $LASTEXITCODE\n"
            "exit 0");
}

TEST(AgentStatusParse, TableOfOutputs) {
  // The version comes from the first non-blank line: "2.1.0 (Claude Code)" gives 2.1.0, "tool 4.5"
  // gives 4.5, and "banner line" stays whole. When claude prints no usable JSON, exit code 0 alone
  // gives loggedIn true, and "+00" counts as 0. An authMethod of "none" gives no account, whereas
  // "api-key" is used as one. For codex, a code of 1 outweighs the text "Logged in", and so does
  // 99999999999, which does not fit in 32 bits. The key after " - " is cut from the account.
  struct Case {
    const char* agent;
    std::string out;
    std::string expected;  // the JSON record, or "E:" and the error text
  } cases[] = {
      {"claude", "2.1.0 (Claude Code)\n__VELTO_SEP__\n{\"loggedIn\": true, \"email\": \"a@b.c\", "
                 "\"subscriptionType\": \"pro\"}\n__VELTO_CODE__0\n",
       R"({"installed":true,"version":"2.1.0","loggedIn":true,"account":"a@b.c","plan":"pro","error":null})"},
      {"claude", "x\n__VELTO_SEP__\nnoise {\"loggedIn\": false, \"authMethod\": \"api-key\"}  \n__VELTO_CODE__1",
       R"({"installed":true,"version":"x","loggedIn":false,"account":"api-key","plan":null,"error":null})"},
      {"claude", "2.1.328 (Claude Code)\n__VELTO_SEP__\n{\"loggedIn\": false, \"authMethod\": \"none\", \"apiProvider\": \"firstParty\"}\n__VELTO_CODE__1",
       R"({"installed":true,"version":"2.1.328","loggedIn":false,"account":null,"plan":null,"error":null})"},
      {"claude", "\n  \r\nbanner line\n1.0\n__VELTO_SEP__\nnot json\n__VELTO_CODE__0\n",
       R"({"installed":true,"version":"banner line","loggedIn":true,"account":null,"plan":null,"error":null})"},
      {"claude", "tool 4.5\n__VELTO_SEP__\n{broken\n__VELTO_CODE__+00\n",
       R"({"installed":true,"version":"4.5","loggedIn":true,"account":null,"plan":null,"error":null})"},
      {"claude", "__VELTO_SEP__\n{}x\n__VELTO_CODE__0",
       R"({"installed":true,"version":null,"loggedIn":true,"account":null,"plan":null,"error":null})"},
      {"codex", "codex-cli 0.5.0\n__VELTO_SEP__\nLogged in using ChatGPT\n__VELTO_CODE__0\n",
       R"({"installed":true,"version":"0.5.0","loggedIn":true,"account":"ChatGPT","plan":null,"error":null})"},
      {"codex", "v\n__VELTO_SEP__\n\n  Logged in using an API key - sk-***abc\n__VELTO_CODE__0\n",
       R"({"installed":true,"version":"v","loggedIn":true,"account":"an API key","plan":null,"error":null})"},
      {"codex", "v\n__VELTO_SEP__\nLOGGED IN somehow\n__VELTO_CODE__0\n",
       R"({"installed":true,"version":"v","loggedIn":true,"account":null,"plan":null,"error":null})"},
      {"codex", "v\n__VELTO_SEP__\nLogged in using ChatGPT\n__VELTO_CODE__1\n",
       R"({"installed":true,"version":"v","loggedIn":false,"account":null,"plan":null,"error":null})"},
      {"codex", "v\n__VELTO_SEP__\nLogged in using ChatGPT\n__VELTO_CODE__99999999999\n",
       R"({"installed":true,"version":"v","loggedIn":false,"account":null,"plan":null,"error":null})"},
      {"codex", "__VELTO_MISSING__\n",
       R"({"installed":false,"version":null,"loggedIn":false,"account":null,"plan":null,"error":null})"},
      {"codex", "nothing useful", "E:  ssh said no"},
      {"codex", "", "E:No se pudo comprobar el agente"},
  };
  for (const auto& c : cases) {
    // Two spaces after "E:" mark the one case that also gets error output. Its text has spaces and
    // a line feed around it, and the expected error is the trimmed text. The other cases pass an
    // empty string, so output without markers falls back to the general message.
    std::string err = c.expected.rfind("E:  ", 0) == 0 ? "  ssh said no \n" : "";
    auto r = parse_agent_status(c.agent, c.out, err);
    // Success and failure both become one string, so a single comparison covers them. The JSON is
    // compared as text, which makes the order of its members and the explicit nulls part of the
    // check.
    std::string got = r ? dump(agent_status_json(r.value())) : "E:" + r.error();
    std::string want = c.expected.rfind("E:  ", 0) == 0 ? "E:ssh said no" : c.expected;
    EXPECT_EQ(got, want) << c.out;
  }
}

// Keeps the real platform and replaces only the login path, so commands really run but are looked
// up just in the folders given here.
StatusPlatform local_platform(const std::string& path) {
  StatusPlatform p = system_status_platform();
  p.login_path = [path] { return path; };
  return p;
}

TEST(AgentStatusProbe, RunsTheStandInsOnThisComputer) {
  ::signal(SIGPIPE, SIG_IGN);
  fs::path dir = fs::temp_directory_path() / ("velto-status-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ::setenv("STANDIN_DIR", dir.c_str(), 1);
  auto p = local_platform(kStandins + ":/usr/bin:/bin");

  auto claude = probe_agent_status(p, "claude", std::nullopt);
  ASSERT_TRUE(claude) << claude.error();
  EXPECT_EQ(dump(agent_status_json(claude.value())),
            R"({"installed":true,"version":"2.1.3","loggedIn":true,"account":"ana@example.com","plan":"max","error":null})");

  std::ofstream(dir / "status.txt") << "Not logged in\n";
  std::ofstream(dir / "status-code.txt") << "1\n";
  auto codex = probe_agent_status(p, "codex", std::nullopt);
  ASSERT_TRUE(codex) << codex.error();
  EXPECT_EQ(dump(agent_status_json(codex.value())),
            R"({"installed":true,"version":"0.55.0","loggedIn":false,"account":null,"plan":null,"error":null})");

  auto missing = probe_agent_status(local_platform("/usr/bin:/bin"), "claude", std::nullopt);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->installed);

  auto unknown = probe_agent_status(p, "gemini", std::nullopt);
  EXPECT_EQ(unknown ? "" : unknown.error(), "agente desconocido: gemini");

  // A run stopped by the time limit, and an unreachable target (checked before the name).
  p.run = [](const ShellCommand&, std::chrono::nanoseconds) -> Result<RunOutput> {
    // No process starts here. Only the time-out flag is set, and the probe must report that rather
    // than complain about the empty output.
    RunOutput o;
    o.timed_out = true;
    return o;
  };
  auto late = probe_agent_status(p, "codex", std::nullopt);
  EXPECT_EQ(late ? "" : late.error(), "El equipo no respondió a tiempo");
  p.remote_os = [](const Remote&) -> Result<RemoteOs> { return make_error("Permission denied (publickey)."); };
  auto far = probe_agent_status(p, "gemini", Remote{"h", std::nullopt});
  EXPECT_EQ(far ? "" : far.error(), "Permission denied (publickey).");
  fs::remove_all(dir);
}

TEST(ProjectFiles, ParseLines) {
  // Lines (the walk), or NUL-ended names (git -z) where a line feed is part of
  // a name: a name holding a control character other than tab is left out.
  EXPECT_EQ(parse_file_lines("a.txt  \n\n  b.txt\r\nc.txt\nesc\x1bname\nlast"),
            (std::vector<std::string>{"a.txt", "  b.txt", "c.txt", "last"}));
  // The length is passed because the text holds NULs and would otherwise stop after "c.txt"; the
  // minus 1 drops the literal's own terminator. The empty name, "fnl\nname.txt" and "cr\r" are
  // left out, the tab is kept, and "last" counts although no NUL ends it.
  const char raw[] = "c.txt\0d é.md\0\0fnl\nname.txt\0tab\there\0cr\r\0last";
  EXPECT_EQ(parse_file_lines(std::string(raw, sizeof raw - 1)),
            (std::vector<std::string>{"c.txt", "d é.md", "tab\there", "last"}));
  // Names that begin with a quote, as git prints those it has to escape, and names with control
  // characters must be filtered before Select-Object cuts the list, or they would use up places in
  // it.
  EXPECT_NE(project_files_script(true).find("$f | Where-Object { $_ -notmatch '^\"|\\p{Cc}' } | Select-Object"),
            std::string::npos);
  std::string many;
  // Each name is followed by a blank line. Blank lines must not count towards the limit, so the
  // 5000 names kept run from f0 to f4999.
  for (int i = 0; i < 6000; ++i) many += "f" + std::to_string(i) + "\n\n";
  auto paths = parse_file_lines(many);
  ASSERT_EQ(paths.size(), kProjectFilesMax);
  EXPECT_EQ(paths.back(), "f4999");
}

class ProjectFilesLocal : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    dir = fs::temp_directory_path() / ("velto-files-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left, as stray files would show
    // up in the listings.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  void put(const std::string& rel) {
    fs::create_directories((dir / rel).parent_path());
    std::ofstream(dir / rel) << "x";
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed scan is
  // reported and then gives an empty list.
  std::vector<std::string> scan() {
    auto r = scan_project_files(system_files_platform(), dir.string(), std::nullopt);
    EXPECT_TRUE(r) << r.error();
    return r ? r.value() : std::vector<std::string>{};
  }
  // Returns the status of std::system, where 0 means that the change of folder and the command
  // both succeeded.
  int sh(const std::string& cmd) { return std::system(("cd '" + dir.string() + "' && " + cmd).c_str()); }
  fs::path dir;
};

TEST_F(ProjectFilesLocal, WalkWithoutGitLeavesOutHiddenAndNodeModules) {
  // Only the first and third names may be listed. The rest are hidden, lie under node_modules or a
  // hidden folder, or hold a line feed or carriage return. "nl\nd/c.txt" must vanish whole, not
  // turn up as "nl" and "d/c.txt".
  for (const char* f : {"a.txt", ".env", "docs/b.md", "node_modules/x/y.js", ".cache/z", "fnl\nname.txt",
                        "nl\nd/c.txt", "cr\r"})
    put(f);
  auto files = scan();
  // Sorted so that the test does not depend on the order in which the walk meets the files.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"a.txt", "docs/b.md"}));
}

TEST_F(ProjectFilesLocal, GitListingKeepsNamesAsTheyAre) {
  for (const char* f : {"año/ñu.txt", "tab\there.txt", "q\"uote.md", "ignored.log", "new.txt", "fnl\nname.txt"})
    put(f);
  std::ofstream(dir / ".gitignore") << "*.log\n";
  // new.txt is deliberately not added, to show that untracked files are listed too. The name and
  // e-mail are given on the command line so that the commit works on a machine with no git
  // identity.
  ASSERT_EQ(sh("git init -q . && git add año tab* q* .gitignore && git -c user.email=a@b -c user.name=n commit -qm i"), 0);
  auto files = scan();
  std::sort(files.begin(), files.end());
  // Unlike the walk, the git listing includes the hidden .gitignore. Accents, the quote and the
  // tab come back unescaped, while the ignored log and the name with a line feed are missing.
  EXPECT_EQ(files, (std::vector<std::string>{".gitignore", "año/ñu.txt", "new.txt", "q\"uote.md", "tab\there.txt"}));

  std::ofstream(dir / ".gitignore") << "*\n";
  // --cached takes the files out of the index but leaves them on disk. With everything ignored and
  // nothing tracked, the list must be empty; falling back to the walk would find new.txt.
  ASSERT_EQ(sh("git rm -rq --cached . && git -c user.email=a@b -c user.name=n commit -qm e"), 0);
  EXPECT_EQ(scan(), std::vector<std::string>{});
}

TEST_F(ProjectFilesLocal, ALargeRepositoryGivesTheFirst5000InGitOrder) {
  // Zero-padded numbers make name order equal to number order, so the 5000th of the 12000
  // untracked files is d/f05000.
  ASSERT_EQ(sh("git init -q . && mkdir d && cd d && seq -f 'f%05g' 1 12000 | xargs touch"), 0);
  auto files = scan();
  ASSERT_EQ(files.size(), kProjectFilesMax);
  EXPECT_EQ(files.front(), "d/f00001");
  EXPECT_EQ(files.back(), "d/f05000");
}

// A missing folder must give the plain system message, so that it cannot be mistaken for an empty
// project.
TEST(ProjectFilesMissing, AMissingFolderHereIsAnError) {
  auto r = scan_project_files(system_files_platform(), "/no/such/folder", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory");
}

}  // namespace
