// Chat sessions with the claude/codex stand-ins: lines out, lines in, the end
// report with the start of the error output, stop, and failed starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../fixtures/wait.hpp"
#include "../pty/call.hpp"
#include "../pty/recording_host.hpp"
#include "chat/agent_command.hpp"
#include "chat/chat_commands.hpp"
#include "chat/chat_manager.hpp"
#include "core/process_guard.hpp"
#include "../fixtures/process_state.hpp"

namespace fs = std::filesystem;
using namespace velto;
using velto::testing::running;
using velto::testing::RecordingHost;

namespace {

// The macro is joined to the literal at compile time, so the build has to define VELTO_SOURCE_DIR
// as a quoted string.
const std::string kStandins = VELTO_SOURCE_DIR "/tests/standins";

// A file that cannot be opened gives an empty string, not an error, so a missing record shows up
// as a failed comparison in the test.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Children of this process, from /proc.
std::size_t child_count() {
  std::size_t n = 0;
  // Linux lists children per thread, under the thread that forked them, so the count has to add up
  // every task. A child that has exited but was not waited for is still listed, which lets the
  // count show unreaped agents too.
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::istringstream in(read_file(task.path() / "children"));
    std::string pid;
    while (in >> pid) ++n;
  }
  return n;
}

class ChatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);  // as the program does from its start
    // The guard has to be running before a test takes its first child_count(); started later, it
    // would look like an agent left behind.
    start_process_guard();       // so does this: the guard is a child of ours from then on
    // The process id keeps parallel test runs apart. Tests within one process share the name, so
    // leftovers are removed before use.
    dir = fs::temp_directory_path() / ("velto-chat-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "project");
    ::setenv("STANDIN_DIR", (dir / "rec").c_str(), 1);
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::unsetenv("STANDIN_ON_START");
    ctx.login_path = [] { return kStandins + ":/usr/bin:/bin"; };
    ctx.exe_path = []() -> Result<std::string> { return std::string("/x/velto"); };
    ctx.home = [this]() -> std::optional<std::string> { return (dir / "home").string(); };
    ctx.remote_os = [](const Remote&) -> Result<RemoteOs> { return make_error("no remote here"); };
    ctx.data_folder = [this]() -> Result<fs::path> { return dir / "data"; };
  }
  void TearDown() override {
    // Agents go before the folder, because they keep their records in it and may still be running
    // when a test fails early.
    manager.end_all();
    fs::remove_all(dir);
  }

  // Starts an agent for `options` (cwd defaults to the project folder).
  Result<std::uint32_t> start(json options, std::uint32_t channel) {
    // `start({}, n)` passes a null json: contains() is false on it, and the assignment turns it
    // into an object. The parameter is a copy, so the caller's options stay as they were.
    if (!options.contains("cwd")) options["cwd"] = (dir / "project").string();
    auto o = read_chat_options(options);
    if (!o) return make_error(o.error());
    auto cmd = build_agent_command(ctx, o.value());
    if (!cmd) return make_error(cmd.error());
    return manager.start(host, cmd.value(), host.channel(channel));
  }
  fs::path dir;
  LaunchContext ctx;
  RecordingHost host;
  // Declared after `host`, so it is destroyed first and the host outlives the manager that was
  // handed it.
  ChatManager manager;
};

TEST_F(ChatTest, LinesGoBothWaysAndTheExitCodeIsReported) {
  auto id = start({{"agent", "codex"}}, 1);
  ASSERT_TRUE(id) << id.error();
  struct Send {
    std::string line;
    std::string written;
  } sends[] = {
      {"hola \t", "hola"},
      {"", ""},
      {"  lead\u00a0\u3000", "  lead"},
      {"two\nlines\r\n", "two\nlines"},
  };
  std::string expected_input;
  for (const auto& s : sends) {
    EXPECT_TRUE(manager.send(id.value(), s.line));
    expected_input += s.written + "\n";
  }
  EXPECT_TRUE(manager.send(id.value(), "bad"));
  EXPECT_TRUE(manager.send(id.value(), "quit 3"));
  auto exit = host.wait_event("chat-exit", id.value());
  ASSERT_TRUE(exit);
  EXPECT_EQ(*exit, (json{{"id", id.value()}, {"code", 3}, {"stderr", ""}}));
  EXPECT_EQ(read_file(dir / "rec/input.txt"), expected_input + "bad\nquit 3\n");
  // Blank lines are not sent; a line that is not UTF-8 is decoded and the chat goes on.
  EXPECT_EQ(host.texts(1), (std::vector<std::string>{"echo:hola", "echo:", "echo:  lead", "echo:two", "echo:lines",
                                                     "bad \xEF\xBF\xBD\xEF\xBF\xBD line"}));
  // The length is given because the string would otherwise stop at the NUL: 10 characters plus the
  // terminator that ends each recorded argument.
  EXPECT_EQ(read_file(dir / "rec/args.bin"), std::string("app-server\0", 11));
  EXPECT_EQ(read_file(dir / "rec/cwd.txt"), (dir / "project").string() + "\n");
  EXPECT_NE(read_file(dir / "rec/env.txt").find("PATH=" + kStandins + ":/usr/bin:/bin\n"), std::string::npos);

  // Ended and removed: writes are refused, stop does nothing.
  auto late = manager.send(id.value(), "x");
  EXPECT_EQ(late ? "" : late.error(), "el chat ya terminó");
  manager.stop(id.value());
  EXPECT_EQ(manager.live_count(), 0u);
}

TEST_F(ChatTest, OutputLineEndsBlankLinesAndALastLineWithoutLineFeed) {
  ::setenv("STANDIN_ON_START", "printf 'a\\r\\n \\t \\r\\n\\n  b  \\r\\nlast'; exit 0", 1);
  auto id = start({}, 2);
  ASSERT_TRUE(id) << id.error();
  ASSERT_TRUE(host.wait_event("chat-exit", id.value()));
  // Of the five pieces printed, the two with nothing but white space are dropped. The carriage
  // return goes with the line end, other spaces stay, and "last" is delivered although no line
  // feed follows it.
  EXPECT_EQ(host.texts(2), (std::vector<std::string>{"a", "  b  ", "last"}));
}

TEST_F(ChatTest, ErrorOutputKeepsItsStartAndBigOutputLinesArriveWhole) {
  ::setenv("STANDIN_ON_START",
           "head -c 3000000 /dev/zero | tr '\\0' o; echo; head -c 20000 /dev/zero | tr '\\0' e >&2; exit 3", 1);
  auto id = start({}, 3);
  ASSERT_TRUE(id) << id.error();
  auto exit = host.wait_event("chat-exit", id.value());
  ASSERT_TRUE(exit);
  EXPECT_EQ((*exit)["code"], 3);
  std::string err = (*exit)["stderr"].get<std::string>();
  // The kept text may pass kStderrKeep by up to one kStderrPiece. This proves a cut only while
  // their sum stays below the 20000 bytes the script writes, so raise that number along with the
  // constants.
  EXPECT_GE(err.size(), kStderrKeep);
  EXPECT_LE(err.size(), kStderrKeep + kStderrPiece);
  EXPECT_EQ(err, std::string(err.size(), 'e'));
  ASSERT_EQ(host.texts(3).size(), 1u);
  EXPECT_EQ(host.texts(3)[0], std::string(3000000, 'o'));
}

TEST_F(ChatTest, StopEndsAnAgentThatNeverEnds) {
  ::setenv("STANDIN_ON_START", "sleep 1000 & sleep 1000; exit 0", 1);
  std::size_t before = child_count();
  auto id = start({}, 4);
  ASSERT_TRUE(id) << id.error();
  manager.stop(id.value());
  // The second stop must be harmless: the test ends by checking that only one event was sent.
  manager.stop(id.value());
  auto exit = host.wait_event("chat-exit", id.value());
  ASSERT_TRUE(exit);
  EXPECT_TRUE((*exit)["code"].is_null());
  // Checked right after the event, so the agent must already be reaped when its end is reported.
  EXPECT_EQ(child_count(), before);
  EXPECT_EQ(host.events().size(), 1u);
}

// An agent that closes its output but lives on can answer nothing more: it is
// ended (with what it started), and its end says so; a stop asked in that
// state reaches it too.
TEST_F(ChatTest, AnAgentThatClosesItsOutputButLivesIsEnded) {
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "left alone");
    ::setenv("STANDIN_ON_START", "echo hola; sleep 1000 >/dev/null & echo $! >\"$STANDIN_DIR/tool.pid\"; exec >&-; sleep 1000", 1);
    std::size_t before = child_count();
    auto id = start({}, 10);
    ASSERT_TRUE(id) << id.error();
    pid_t tool = 0;
    // The file can exist before the pid is in it; a failed read leaves 0, which `tool > 1`
    // rejects.
    ASSERT_TRUE(velto::testing::wait_until([&] {
      std::ifstream(dir / "rec/tool.pid") >> tool;
      return tool > 1;
    }));
    const auto asked = std::chrono::steady_clock::now();
    if (stop) manager.stop(id.value());
    auto exit = host.wait_event("chat-exit", id.value());
    ASSERT_TRUE(exit);
    EXPECT_TRUE((*exit)["code"].is_null());
    // Indexing yields null when the key is absent, so the stopped case passes whether
    // "outputClosed" is missing or null.
    EXPECT_EQ((*exit)["outputClosed"], stop ? json() : json(true));
    if (stop) {
      EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
    }
    EXPECT_EQ(child_count(), before);
    // The tool is a grandchild, which child_count() cannot see, so it is followed by its pid.
    EXPECT_TRUE(velto::testing::wait_until([&] { return !running(tool); }, std::chrono::seconds(3))) << "the tool lives on";
    EXPECT_EQ(host.texts(10).back(), "hola");
    // Without this the second round would take the first round's pid and not wait for its own
    // tool.
    fs::remove(dir / "rec/tool.pid");
  }
}

TEST_F(ChatTest, AnAgentThatEndsAtOnceOrCannotStart) {
  ::setenv("STANDIN_ON_START", "exit 0", 1);
  auto first = start({}, 5);
  ASSERT_TRUE(first);
  auto exit = host.wait_event("chat-exit", first.value());
  ASSERT_TRUE(exit);
  EXPECT_EQ((*exit)["code"], 0);
  EXPECT_TRUE(host.texts(5).empty());

  auto bad = start({{"cwd", (dir / "missing").string()}}, 6);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "No se pudo iniciar el agente: No such file or directory");

  // An input header the agent never reads: the start fails, the agent is reaped, no id is used.
  std::size_t before = child_count();
  ShellCommand closed;
  closed.program = "/bin/sh";
  closed.args = {"-c", "exec 0<&-; sleep 30"};
  // 1 MiB is more than a default Linux pipe holds (64 KiB), so the write cannot finish in the
  // buffer before the shell closes its input.
  closed.stdin_prefix = std::string(1 << 20, 'h');
  closed.local = true;
  auto refused = manager.start(host, closed, host.channel(7));
  ASSERT_FALSE(refused);
  // This error can be returned only because SetUp ignores SIGPIPE; by default the signal would
  // kill the test process.
  EXPECT_EQ(refused.error(), "No se pudo iniciar el agente: Broken pipe");
  EXPECT_EQ(child_count(), before);

  auto next = start({}, 8);
  ASSERT_TRUE(next);
  // Two starts failed in between, yet the id is the next one: only a successful start takes a
  // number.
  EXPECT_EQ(next.value(), first.value() + 1);
  ASSERT_TRUE(host.wait_event("chat-exit", next.value()));
}

TEST_F(ChatTest, TheInputHeaderComesFirst) {
  // Built by hand instead of through build_agent_command, so the header is the only thing written
  // before the chat's own line.
  ShellCommand cmd;
  cmd.program = kStandins + "/claude";
  cmd.stdin_prefix = "HEADER\n";
  cmd.local = true;
  auto id = manager.start(host, cmd, host.channel(9));
  ASSERT_TRUE(id) << id.error();
  EXPECT_TRUE(manager.send(id.value(), "quit 0"));
  ASSERT_TRUE(host.wait_event("chat-exit", id.value()));
  EXPECT_EQ(read_file(dir / "rec/input.txt"), "HEADER\nquit 0\n");
}

TEST(ChatCommands, ArgumentsAndUnknownIds) {
  Dispatcher d;
  register_chat_commands(d);
  RecordingHost host;
  using velto::testing::call;
  // An unknown id is an error for a send but not for a stop, which answers null as if it had
  // worked.
  EXPECT_EQ(call(d, host, "chat_send", {{"id", 77}, {"line", "x"}}).json, "el chat ya terminó");
  EXPECT_EQ(call(d, host, "chat_stop", {{"id", 77}}).json, "null");
  Answer a = call(d, host, "chat_start", {{"options", {{"agent", "local"}, {"cwd", "/"}}}, {"onEvent", "__CHANNEL__:1"}});
  EXPECT_EQ(a.json, "Los modelos locales usan el agente de Velto, no un proceso.");
  a = call(d, host, "chat_start", {{"options", {{"cwd", 1}}}, {"onEvent", "__CHANNEL__:1"}});
  EXPECT_EQ(a.json, "invalid args `options` for command `chat_start`: invalid type: integer `1`, expected a string");
}

}  // namespace
