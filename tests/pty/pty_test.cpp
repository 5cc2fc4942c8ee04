// Terminals on real pseudo-terminals, driven through the dispatcher.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "call.hpp"
#include "pty/pty_manager.hpp"
#include "pty/pty_commands.hpp"
#include "recording_host.hpp"

namespace fs = std::filesystem;
using namespace velto;
using velto::testing::call;
using velto::testing::ok_json;
using velto::testing::RecordingHost;

namespace {

// Registers the terminal commands on a fresh dispatcher for each test and records what the
// terminals send in `host`. Tests go through the command names and JSON arguments rather than
// calling the manager.
class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override { register_pty_commands(d); }

  // Starts a terminal on channel `channel`; its id.
  std::uint32_t spawn(json args, std::uint32_t channel) {
    // The number after the marker is the key under which `host` files the output, so two terminals
    // in one test need different channels to keep their bytes apart.
    args["onData"] = "__CHANNEL__:" + std::to_string(channel);
    // Sizes are filled in only when the key is missing, so a test can pass 0 and have it reach the
    // command.
    if (!args.contains("cols")) args["cols"] = 80;
    if (!args.contains("rows")) args["rows"] = 24;
    Answer a = call(d, host, "pty_spawn", args);
    EXPECT_TRUE(a.ok) << a.json;
    // A successful answer is the bare id as text, for example "7". After a failure the check above
    // has already failed the test and 0 is returned.
    return a.ok ? static_cast<std::uint32_t>(std::stoul(a.json)) : 0;
  }

  Dispatcher d;
  RecordingHost host;
};

TEST_F(PtyTest, LifeCycleCarriesSizeEnvironmentInputAndExitCode) {
  fs::path dir = fs::temp_directory_path() / ("velto-pty-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The script prints its facts and then blocks in `read`, so the terminal stays alive until the
  // test types a line. The exit code 3 cannot be mistaken for a plain success or for the 1 of a
  // signal.
  std::string script =
      "stty size; echo \"env:$TERM/$COLORTERM/$TERM_PROGRAM\"; echo \"cwd:$(pwd)\"; read x; echo \"got:$x\"; exit 3";
  std::uint32_t id = spawn({{"shell", "/bin/sh"}, {"args", {"-c", script}}, {"cwd", dir.string()}, {"cols", 100},
                            {"rows", 30}},
                           1);
  // The folder is the last thing printed before `read`, so once it has arrived the size and
  // environment lines are in the output too.
  ASSERT_TRUE(host.wait_bytes(1, "cwd:" + dir.string()));
  std::string out = host.bytes(1);
  // `stty size` prints rows first: 100 columns and 30 rows read "30 100".
  EXPECT_NE(out.find("30 100"), std::string::npos) << out;
  EXPECT_NE(out.find("env:xterm-256color/truecolor/Velto"), std::string::npos) << out;

  EXPECT_TRUE(call(d, host, "pty_write", {{"id", id}, {"data", "hello\n"}}).ok);
  auto exit = host.wait_event("pty-exit", id);
  ASSERT_TRUE(exit);
  EXPECT_EQ(*exit, (json{{"id", id}, {"code", 3}}));
  // Read after the exit event without another wait, so the last output has to be delivered before
  // that event is emitted.
  EXPECT_NE(host.bytes(1).find("got:hello"), std::string::npos);

  // Once removed: writes and resizes are refused, kill does nothing.
  Answer w = call(d, host, "pty_write", {{"id", id}, {"data", "x"}});
  EXPECT_FALSE(w.ok);
  EXPECT_EQ(w.json, "session not found");
  Answer r = call(d, host, "pty_resize", {{"id", id}, {"cols", 10}, {"rows", 10}});
  EXPECT_EQ(r.json, "session not found");
  EXPECT_EQ(call(d, host, "pty_kill", {{"id", id}}).json, "null");
  fs::remove_all(dir);
}

TEST_F(PtyTest, FirstCommandIsWrittenUnchangedUnlessBlank) {
  // A blank command writes nothing: the shell reads end of line only when we type.
  std::uint32_t blank = spawn({{"shell", "/bin/sh"}, {"args", json::array()}, {"command", " \t "}}, 2);
  std::uint32_t cmd = spawn({{"shell", "/bin/sh"}, {"args", json::array()}, {"command", "  echo first$((40+2))  "}}, 3);
  // The echo of the typed text holds "first$((40+2))", so "first42" can only come from the shell
  // having run the command.
  ASSERT_TRUE(host.wait_bytes(3, "first42"));
  EXPECT_NE(host.bytes(3).find("  echo first$((40+2))  "), std::string::npos);  // the echo, spaces kept
  EXPECT_TRUE(call(d, host, "pty_write", {{"id", cmd}, {"data", "exit 0\n"}}).ok);
  EXPECT_TRUE(call(d, host, "pty_write", {{"id", blank}, {"data", "echo second; exit 5\n"}}).ok);
  auto e1 = host.wait_event("pty-exit", cmd);
  auto e2 = host.wait_event("pty-exit", blank);
  ASSERT_TRUE(e1 && e2);
  EXPECT_EQ((*e1)["code"], 0);
  EXPECT_EQ((*e2)["code"], 5);
  // The first "echo" on channel 2 must be the start of the line typed by the test, so no other
  // echo command came before it.
  EXPECT_EQ(host.bytes(2).find("echo"), host.bytes(2).find("echo second"));
}

TEST_F(PtyTest, ResizeAndTheEdgeSizesReachTheTerminal) {
  std::uint32_t id = spawn({{"shell", "/bin/sh"}, {"args", json::array()}, {"cols", 0}, {"rows", 0}}, 4);
  EXPECT_TRUE(call(d, host, "pty_write", {{"id", id}, {"data", "stty size\n"}}).ok);
  // The echo and the prompt may come before or after the answer: match the answer alone.
  ASSERT_TRUE(host.wait_bytes(4, "0 0\r\n")) << host.bytes(4);
  // 65535 is the largest value a u16 holds; 65536 is refused while the arguments are read.
  EXPECT_EQ(call(d, host, "pty_resize", {{"id", id}, {"cols", 65535}, {"rows", 65535}}).json, "null");
  EXPECT_TRUE(call(d, host, "pty_write", {{"id", id}, {"data", "stty size; exit\n"}}).ok);
  ASSERT_TRUE(host.wait_bytes(4, "65535 65535"));
  ASSERT_TRUE(host.wait_event("pty-exit", id));
}

TEST_F(PtyTest, KillHangsUpAndASignalEndGivesCodeOne) {
  // The name has no slash, so it is looked up in PATH. `sleep` is the terminal's own program here
  // and does not catch the hang-up.
  std::uint32_t id = spawn({{"shell", "sleep"}, {"args", {"100"}}}, 5);
  EXPECT_EQ(call(d, host, "pty_kill", {{"id", id}}).json, "null");
  // A repeated kill gives the same answer whether or not the first has already removed the
  // terminal.
  EXPECT_EQ(call(d, host, "pty_kill", {{"id", id}}).json, "null");
  auto exit = host.wait_event("pty-exit", id);
  ASSERT_TRUE(exit);
  EXPECT_EQ((*exit)["code"], 1);
  EXPECT_EQ(call(d, host, "pty_kill", {{"id", 999999}}).json, "null");
}

TEST_F(PtyTest, OutputArrivesWholeInChunksOfAtMost8192Bytes) {
  // The letters contain no line ends, which the terminal would turn into two bytes, so the byte
  // count stays 300000.
  std::uint32_t id = spawn({{"shell", "/bin/sh"}, {"args", {"-c", "head -c 300000 /dev/zero | tr '\\0' a"}}}, 6);
  ASSERT_TRUE(host.wait_event("pty-exit", id));
  EXPECT_EQ(host.bytes(6), std::string(300000, 'a'));
  // With this limit the output needs at least 37 chunks, since 36 * 8192 is 294912.
  for (std::size_t n : host.chunk_sizes(6)) {
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, 8192u);
  }
}

TEST_F(PtyTest, FailedSpawnLeavesNoTraceAndUsesNoId) {
  std::uint32_t first = spawn({{"shell", "true"}, {"args", json::array()}}, 7);
  // Uses `call` directly because the `spawn` helper treats a refusal as a test failure.
  Answer bad = call(d, host, "pty_spawn",
                    {{"shell", "/no/such/shell"}, {"cols", 80}, {"rows", 24}, {"onData", "__CHANNEL__:8"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.json, "failed to spawn /no/such/shell: No such file or directory");
  Answer badcwd = call(d, host, "pty_spawn",
                       {{"shell", "true"}, {"cwd", "/no/such/dir"}, {"cols", 80}, {"rows", 24}, {"onData", "__CHANNEL__:8"}});
  EXPECT_FALSE(badcwd.ok);
  std::uint32_t second = spawn({{"shell", "true"}, {"args", json::array()}}, 9);
  // Two refused spawns lie between these ids, so an id may be taken only once the program has
  // started.
  EXPECT_EQ(second, first + 1);
  ASSERT_TRUE(host.wait_event("pty-exit", first));
  ASSERT_TRUE(host.wait_event("pty-exit", second));
  EXPECT_EQ(host.bytes(8), "");
}

TEST_F(PtyTest, ArgumentErrorsUseTheDispatcherTexts) {
  Answer a = call(d, host, "pty_spawn", {{"cols", 80}, {"onData", "__CHANNEL__:1"}});
  EXPECT_EQ(a.json, "invalid args `rows` for command `pty_spawn`: command pty_spawn missing required key rows");
  // No terminal is started here, yet the answer is the range error and not "session not found":
  // arguments are read before the terminal is looked up.
  Answer b = call(d, host, "pty_resize", {{"id", 1}, {"cols", 65536}, {"rows", 1}});
  EXPECT_EQ(b.json, "invalid args `cols` for command `pty_resize`: invalid value: integer `65536`, expected u16");
}

TEST(PtyShutdown, EndAllLeavesNoProcessEvenWhenTheHangUpIsIgnored) {
  // Declared before the manager and so destroyed after it, as the manager's terminals report to
  // this host.
  RecordingHost host;
  PtyManager manager;
  PtySpawnRequest r;
  r.shell = "/bin/sh";
  // An ignored signal stays ignored in child processes, so both sleeps survive the hang-up as
  // well. "ready" is printed after the trap is set, and waiting for it keeps the kill from
  // arriving too early.
  r.args = std::vector<std::string>{"-c", "trap '' HUP; echo ready; sleep 1000 & sleep 1000"};
  auto id = manager.spawn(host, r, host.channel(1));
  ASSERT_TRUE(id) << id.error();
  ASSERT_TRUE(host.wait_bytes(1, "ready"));
  EXPECT_TRUE(manager.kill(id.value()));  // ignored: the terminal stays
  ::usleep(100000);
  EXPECT_EQ(manager.live_count(), 1u);
  manager.end_all();
  // Ending by force still reports the exit, with code 1 as for other ends by signal.
  auto exit = host.wait_event("pty-exit", id.value());
  ASSERT_TRUE(exit);
  EXPECT_EQ((*exit)["code"], 1);
  EXPECT_EQ(manager.live_count(), 0u);
}

TEST(TerminalCommand, DefaultsOfProgramArgumentsFolderAndEnvironment) {
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("SHELL", "/bin/bash", 1);
  PtySpawnRequest r;
  PtyCommand c = terminal_command(r);
  EXPECT_EQ(c.program, "/bin/bash");
  EXPECT_EQ(c.args, std::vector<std::string>{"-l"});
  EXPECT_EQ(c.cwd, "/home/someone");
  EXPECT_EQ(c.env_overrides,
            (std::vector<std::string>{"TERM=xterm-256color", "COLORTERM=truecolor", "TERM_PROGRAM=Velto"}));

  r.shell = "";
  r.cwd = "";
  // An empty list differs from an absent one: it means no arguments, so "-l" is not added.
  r.args = std::vector<std::string>{};
  c = terminal_command(r);
  EXPECT_EQ(c.program, "/bin/bash");
  EXPECT_TRUE(c.args.empty());
  EXPECT_EQ(c.cwd, "/home/someone");

  // Only a truly empty text falls back to the default. A single space is kept as the program, and
  // "~/x" is passed on without being expanded.
  r.shell = " ";
  r.cwd = "~/x";
  c = terminal_command(r);
  EXPECT_EQ(c.program, " ");
  EXPECT_EQ(c.cwd, "~/x");

  ::unsetenv("SHELL");
  ::unsetenv("HOME");
  r = PtySpawnRequest{};
  c = terminal_command(r);
  EXPECT_FALSE(c.program.empty());  // the password database's shell, or /bin/sh
  // Without HOME there is no default folder, so the field stays unset instead of becoming an empty
  // path.
  EXPECT_FALSE(c.cwd.has_value());
}

}  // namespace
