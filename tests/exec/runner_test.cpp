#include "exec/script_runner.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "exec/login_path.hpp"
#include "../fixtures/wait.hpp"
#include "../fixtures/process_state.hpp"

namespace fs = std::filesystem;
using namespace velto;
using velto::testing::running;
using namespace std::chrono_literals;

namespace {

// The program ignores SIGPIPE from its start; so does this test.
const bool kSigpipeIgnored = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/velto-runner-test-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

void write_file(const fs::path& p, const std::string& text, bool exec = false) {
  {
    std::ofstream f(p, std::ios::binary);
    f << text;
  }
  if (exec) fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

ShellCommand local(const std::string& script, const std::string& folder = "/tmp") {
  auto cmd = build_shell_command(folder, std::nullopt, script);
  EXPECT_TRUE(cmd.ok());
  return cmd.value();
}

RunOutput run_local(const std::string& script, std::size_t cap = 262144, std::chrono::nanoseconds limit = 20s,
                    const std::optional<std::string>& input = std::nullopt) {
  RunRegistry reg;
  auto r = run_process(reg, std::nullopt, local(script), input, limit, false, cap);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? r.value() : RunOutput{};
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

TEST(Runner, OutputCaps) {
  struct Case {
    std::string script;
    std::size_t cap;
    std::string out;
    bool truncated;
  } cases[] = {
      {"printf 'abcdefghij'", 10, "abcdefghij", false},           // exactly the cap
      {"printf 'abcdefghijklmno'", 10, "abcdefghij", true},       // between the cap and twice it
      {"head -c 100000 /dev/zero | tr '\\0' x", 10, "xxxxxxxxxx", true},  // far above twice it
      {"printf 'aaaaaaaa\\303\\251'", 9, "aaaaaaaa", true},        // the cut backs up to the é
      {"printf 'aaaaaaa\\342\\202\\254'", 9, "aaaaaaa", true},     // a 3-byte € cut in its middle
      {"printf 'aaa'; printf '\\377'", 10, "aaa\xef\xbf\xbd", false},  // invalid bytes become U+FFFD
  };
  for (const auto& c : cases) {
    auto r = run_local(c.script, c.cap);
    EXPECT_EQ(r.out, c.out) << c.script;
    EXPECT_EQ(r.truncated, c.truncated) << c.script;
    EXPECT_EQ(r.code, 0) << c.script;
  }
  // A producer far above the caps on both streams: both are drained, kept
  // bounded and cut; the run ends normally.
  auto r = run_local("head -c 67108864 /dev/zero; head -c 3000000 /dev/zero | tr '\\0' e >&2; echo done >&2", 1000);
  EXPECT_EQ(r.out.size(), 1000u);
  EXPECT_EQ(r.err.size(), kStderrCap);
  EXPECT_TRUE(r.truncated);
  EXPECT_EQ(r.code, 0);
}

TEST(Runner, ExitCodesInputAndFolders) {
  EXPECT_EQ(run_local("exit 3").code, 3);
  auto killed = run_local("echo partial; kill -9 $$");
  EXPECT_EQ(killed.code, std::nullopt);
  EXPECT_EQ(killed.out, "partial\n");
  EXPECT_FALSE(killed.timed_out);

  // Absent input is the null device, empty input an empty pipe, data arrives whole.
  EXPECT_EQ(run_local("cat; echo end").out, "end\n");
  EXPECT_EQ(run_local("cat; echo end", 262144, 20s, std::string()).out, "end\n");
  std::string big(3 << 20, 'i');
  EXPECT_EQ(run_local("wc -c", 262144, 20s, big).out, std::to_string(big.size()) + "\n");
  // Input that the script never reads does not hold the run.
  EXPECT_EQ(run_local("echo ok", 262144, 20s, big).out, "ok\n");

  // A local run never strips the marker and sees the login PATH in its folder.
  EXPECT_EQ(run_local("printf '__VELTO_BEGIN__\\nx'").out, "__VELTO_BEGIN__\nx");
  TempDir t;
  fs::create_directory(t.path / "a b");
  auto r = run_local("pwd; printf %s \"$PATH\"", 262144, 20s);
  RunRegistry reg;
  auto in_folder = run_process(reg, std::nullopt, local("pwd", (t.path / "a b").string()), std::nullopt, 20s, false,
                               262144);
  ASSERT_TRUE(in_folder.ok());
  EXPECT_EQ(in_folder->out, (t.path / "a b").string() + "\n");
  EXPECT_NE(r.out.find(login_path()), std::string::npos);

  // A folder that does not exist, or none at all, fails to start.
  for (const std::string& folder : {(t.path / "missing").string(), std::string()}) {
    auto bad = run_process(reg, std::nullopt, local("true", folder), std::nullopt, 20s, false, 262144);
    ASSERT_FALSE(bad.ok()) << folder;
    EXPECT_EQ(bad.error(), "No such file or directory");
  }
}

TEST(Runner, TimeLimits) {
  login_path();  // probed once per process; not part of the timings below
  auto t0 = std::chrono::steady_clock::now();
  auto r = run_local("echo before; sleep 20", 262144, 300ms);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.code, std::nullopt);
  EXPECT_EQ(r.out, "before\n");
  EXPECT_LT(seconds_since(t0), 3.0);

  // A zero limit kills at the first check.
  auto zero = run_local("sleep 5", 262144, 0ns);
  EXPECT_TRUE(zero.timed_out);
  EXPECT_EQ(zero.code, std::nullopt);

  // A background child that keeps the pipes open after the script ended does
  // not hold the run past its limit: the process group is ended.
  t0 = std::chrono::steady_clock::now();
  auto bg = run_local("sleep 30 & echo started", 262144, 500ms);
  EXPECT_LT(seconds_since(t0), 3.0);
  EXPECT_TRUE(bg.timed_out);
  EXPECT_EQ(bg.code, 0);
  EXPECT_EQ(bg.out, "started\n");

  // One that left the group is abandoned shortly after the limit.
  TempDir t;
  auto pidfile = (t.path / "pid").string();
  t0 = std::chrono::steady_clock::now();
  auto escaped = run_local("setsid sh -c 'echo $$ > " + pidfile + "; exec sleep 30' & echo started", 262144, 300ms);
  EXPECT_LT(seconds_since(t0), 4.0);
  EXPECT_TRUE(escaped.timed_out);
  EXPECT_EQ(escaped.out, "started\n");
  std::ifstream pf(pidfile);
  pid_t leftover = 0;
  if (pf >> leftover && leftover > 0) ::kill(leftover, SIGKILL);

  // A quick script is not marked as timed out.
  auto quick = run_local("true", 262144, 10s);
  EXPECT_FALSE(quick.timed_out);
  EXPECT_EQ(quick.code, 0);
}

TEST(Runner, KillByRunIdAndDuplicateIds) {
  login_path();  // probed once per process; not part of the timings below
  RunRegistry reg;
  auto start = [&](const std::string& id, const std::string& script) {
    return std::async(std::launch::async, [&reg, id, script] {
      return run_process(reg, id, local(script), std::nullopt, 60s, false, 262144);
    });
  };
  auto wait_registered = [&](const std::string& id) {
    for (int i = 0; i < 500 && !reg.holds(id); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(reg.holds(id));
  };

  TempDir marks;
  const fs::path began = marks.path / "began";
  auto t0 = std::chrono::steady_clock::now();
  auto run = start("r1", "echo before; : >'" + began.string() + "'; sleep 30 & sleep 30; echo after");
  wait_registered("r1");
  ASSERT_TRUE(velto::testing::wait_for_file(began));

  // A second run under a live id is refused and leaves the first one alone.
  auto dup = run_process(reg, std::string("r1"), local("echo second"), std::nullopt, 5s, false, 262144);
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error(), duplicate_run_id_message("r1"));
  EXPECT_TRUE(reg.holds("r1"));

  kill_run(reg, "nobody");  // unknown id: nothing happens
  kill_run(reg, "r1");
  auto r = run.get();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "before\n");
  EXPECT_EQ(r->code, std::nullopt);
  EXPECT_FALSE(r->timed_out);
  EXPECT_LT(seconds_since(t0), 5.0);  // the background sleep went with the group
  EXPECT_FALSE(reg.holds("r1"));

  // The id is free again; killing an ended run does nothing.
  auto again = run_process(reg, std::string("r1"), local("echo again"), std::nullopt, 5s, false, 262144);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->out, "again\n");
  kill_run(reg, "r1");

  // A kill that arrives while the process is being started is not lost.
  auto handle = reg.reserve("r2");
  ASSERT_TRUE(handle);
  handle->kill();
  EXPECT_TRUE(handle->kill_requested());
  reg.release("r2", handle);
}

// A stop ends every process the run started that is still below it, also
// those that left its process group, and answers within two seconds whatever
// holds the output. A daemon that detached itself (a double fork) is no
// longer below the run: it may stay, and the stop still answers in time.
TEST(Runner, AStopEndsWhatLeftTheGroupAndAnswersWithinTwoSeconds) {
  login_path();
  struct Case {
    const char* what;
    std::string script;  // writes the pid of the process that holds the output to ./p, then waits
    bool ends;
  } cases[] = {
      {"setsid", "setsid sh -c 'echo $$ >p; exec sleep 330' & wait", true},
      {"set -m", "bash -c 'set -m; sleep 331 & echo $! >p; wait'", true},
      {"own group", "python3 -c 'import os, time; os.setpgid(0, 0); open(\"p\", \"w\").write(str(os.getpid())); time.sleep(332)' & wait", true},
      {"double fork", "(setsid sh -c 'echo $$ >p; exec sleep 333' &); sleep 334", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    {
      RunRegistry reg;
      auto run = std::async(std::launch::async, [&] {
        return run_process(reg, std::string("tree"), local("echo begun; " + c.script, t.path.string()), std::nullopt,
                           60s, false, 262144);
      });
      pid_t held = 0;
      ASSERT_TRUE(velto::testing::wait_until([&] {
        std::ifstream(t.path / "p") >> held;
        return held > 1;
      }));
      auto t0 = std::chrono::steady_clock::now();
      kill_run(reg, "tree");
      auto r = run.get();
      EXPECT_LT(seconds_since(t0), 2.0);
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r->out, "begun\n");
      EXPECT_EQ(r->code, std::nullopt);
      EXPECT_EQ(velto::testing::wait_until([&] { return !running(held); }, 3s), c.ends);
      if (!c.ends) ::kill(held, SIGKILL);
    }
  }
}

// When the program ends, a remote run whose machine does not answer the stop
// of its far end still has its ssh client killed once the wait for it is
// over, not only when that stop gives up.
TEST(Runner, KillAllEndsARunWhoseFarEndDoesNotAnswer) {
  login_path();
  // A machine that takes the connection and never speaks.
  Fd silent(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(silent.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(silent.get(), 8), 0);
  ASSERT_EQ(::getsockname(silent.get(), reinterpret_cast<sockaddr*>(&addr), &len), 0);

  TempDir t;
  const auto pidfile = t.path / "pid";
  // Stands in for the ssh client: it tells a remote pid as the wrapper does.
  ShellCommand cmd = local("printf '__VELTO_PID__ 4242\\n' >&2; echo $$ >'" + pidfile.string() + "'; exec sleep 30");
  cmd.stop_remote = Remote{"127.0.0.1", ntohs(addr.sin_port)};
  RunRegistry reg;
  auto run = std::async(std::launch::async, [&] {
    return run_process(reg, std::string("far"), cmd, std::nullopt, 60s, true, 262144);
  });
  ASSERT_TRUE(velto::testing::wait_until([&] { return fs::exists(pidfile) && fs::file_size(pidfile) > 0; }));
  pid_t pid = 0;
  std::ifstream(pidfile) >> pid;
  ASSERT_GT(pid, 0);

  reg.kill_all(300ms);
  auto state = [&] {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(f, line);
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? 'X' : line[close + 2];
  };
  // Ended (a zombie until its run reaps it) well before the stop's own limit.
  EXPECT_TRUE(velto::testing::wait_until([&] { return state() == 'Z' || state() == 'X'; }, 2s));
  auto r = run.get();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->code, std::nullopt);
}

TEST(Runner, SmallPieces) {
  struct CutCase {
    std::string in;
    std::size_t cap;
    std::string out;
    bool cut;
  } cuts[] = {
      {"abc", 3, "abc", false}, {"abcd", 3, "abc", true},          {"a\xc3\xa9", 2, "a", true},
      {"\xe2\x82\xac", 2, "", true}, {"\xe2\x82\xac" "b", 3, "\xe2\x82\xac", true}, {"", 0, "", false},
  };
  for (const auto& c : cuts) {
    auto r = truncate_utf8(c.in, c.cap);
    EXPECT_EQ(r.text, c.out) << c.in;
    EXPECT_EQ(r.cut, c.cut) << c.in;
  }

  EXPECT_EQ(join_stdin("", std::nullopt), std::nullopt);
  EXPECT_EQ(join_stdin("", std::string()), std::string());
  EXPECT_EQ(join_stdin("H\n", std::nullopt), std::string("H\n"));
  EXPECT_EQ(join_stdin("H\n", std::string()), std::string("H\n"));
  EXPECT_EQ(join_stdin("H\n", std::string("in")), std::string("H\nin"));

  EXPECT_EQ(time_limit_from_ms(1500), 1s + 500000000ns);
  EXPECT_EQ(time_limit_from_ms(0), 0ns);
  EXPECT_EQ(time_limit_from_ms(UINT64_MAX), std::chrono::nanoseconds(kMaxTimeLimit));

  RunOutput out{"o\"\n", "e", std::nullopt, true, false};
  EXPECT_EQ(dump(run_output_json(out)),
            "{\"stdout\":\"o\\\"\\n\",\"stderr\":\"e\",\"code\":null,\"truncated\":true,\"timedOut\":false}");
  for (auto [code, text] : {std::pair<std::optional<int>, const char*>{0, "0"}, {-1, "-1"}, {std::nullopt, "null"}}) {
    ojson j = ojson::object();
    serialize_exit_code_field(j, code);
    EXPECT_EQ(dump(j), std::string("{\"code\":") + text + "}");
  }
}

TEST(LoginPath, ParsesTheFramedLine) {
  struct Case {
    std::string out;
    std::optional<std::string> path;
  } cases[] = {
      {"\n__VELTO_PATH__/a:/b__VELTO_END__\n", "/a:/b"},
      {"banner\nmore __VELTO_END__\n__VELTO_PATH__/x__VELTO_END__\nbye\n__VELTO_PATH__/y__VELTO_END__", "/x"},
      {"__VELTO_PATH____VELTO_END__", std::nullopt},
      {"__VELTO_PATH__/a", std::nullopt},
      {"nothing", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_login_path(c.out), c.path) << c.out;
}

TEST(LoginPath, ProbesRealLoginShells) {
  TempDir home;
  const std::string profile = "echo banner-out; echo banner-err >&2; PATH=/velto-login-bin:$PATH; export PATH\n";
  write_file(home.path / ".profile", profile);
  write_file(home.path / ".bash_profile", profile);
  const char* old = std::getenv("HOME");
  std::string saved = old ? old : "";
  ::setenv("HOME", home.path.c_str(), 1);
  for (const char* shell : {"/bin/bash", "/bin/dash", "/bin/sh"}) {
    auto path = probe_login_path(shell, "fallback");
    EXPECT_EQ(path.rfind("/velto-login-bin:", 0), 0u) << shell << ": " << path;
  }
  ::setenv("HOME", saved.c_str(), 1);

  // A shell that cannot start, prints an empty value, or never answers.
  EXPECT_EQ(probe_login_path("/nonexistent/shell", "fb"), "fb");
  write_file(home.path / "empty-shell", "#!/bin/sh\nprintf '\\n__VELTO_PATH____VELTO_END__\\n'\n", true);
  EXPECT_EQ(probe_login_path((home.path / "empty-shell").string(), "fb"), "fb");
  write_file(home.path / "slow-shell", "#!/bin/sh\nexec sleep 30\n", true);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(probe_login_path((home.path / "slow-shell").string(), "fb", 300ms), "fb");
  EXPECT_LT(seconds_since(t0), 3.0);
}

TEST(Runner, OneEventLoopOnTheCallingThread) {
  login_path();
  auto threads = [] {
    int n = 0;
    for (auto& e : fs::directory_iterator("/proc/self/task")) n += e.is_directory() ? 1 : 0;
    return n;
  };
  const int before = threads();
  // While a run with input is in progress, the only new thread is the one
  // that called the runner: no readers, no writer.
  auto run = std::async(std::launch::async, [] {
    return run_local("cat >/dev/null; sleep 0.4; echo done", 262144, 20s, std::string(1 << 20, 'x'));
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(threads(), before + 1);
  EXPECT_EQ(run.get().out, "done\n");

  // A script that closes its outputs and goes on is still waited for.
  auto t0 = std::chrono::steady_clock::now();
  auto closed = run_local("exec >&- 2>&-; sleep 0.3; exit 4");
  EXPECT_EQ(closed.code, 4);
  EXPECT_GE(seconds_since(t0), 0.3);
}

TEST(ChildLoop, AStopLetsTheChildEndWithItsOutputOrAKillFollows) {
  struct Case {
    const char* name;
    const char* on_term;  // the child's trap for SIGTERM
    const char* then;     // what the child does before it waits
    bool needs_ready;     // the stop needs the child's "ready" on stderr (refused without it)
    bool stop_says_ends;  // what the stop answers
    const char* out;
    bool killed;
    // How long the stop waits for the child: a child that ends on its own is waited for as long
    // as a busy machine takes to run its trap (the loop ends as soon as it has).
    std::chrono::milliseconds grace;
  };
  const Case cases[] = {
      {"ends on its own", "echo bye; exit 0", "", false, true, "hi\nbye\n", false, velto::testing::scaled(20s)},
      {"stop refused: killed at once", "echo bye; exit 0", "", false, false, "hi\n", true, velto::testing::scaled(20s)},
      {"does not end: killed after the grace", "", "", false, true, "hi\n", true, 100ms},
      // A stop that needs what the child has yet to write waits for it, reading meanwhile, for at
      // most the grace; then it is asked all the same.
      {"ready later: stopped then", "echo bye; exit 0", "sleep 0.2; echo ready >&2", true, true, "hi\nbye\n", false,
       velto::testing::scaled(20s)},
      {"never ready: asked after the grace, refused, killed", "echo bye; exit 0", "", true, true, "hi\n", true, 100ms},
  };
  for (const auto& c : cases) {
    TempDir t;
    const auto began = t.path / "began";
    SpawnOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", std::string("trap '") + c.on_term + "' TERM; echo hi; : >'" + began.string() +
                        "'; " + c.then + "\nwhile :; do sleep 0.05; done"};
    o.pipe_stdout = o.pipe_stderr = o.new_process_group = true;
    auto child = spawn_process(o);
    ASSERT_TRUE(child.ok()) << child.error();
    CapturedOutput out(1 << 16), err(1 << 16);
    int stops = 0, kills = 0;
    ChildLoopLimits limits;
    limits.deadline = std::chrono::steady_clock::now();  // the stop is due at once
    limits.stop_grace = c.grace;
    auto ready = [&] { return err.bytes.find("ready\n") != std::string::npos; };
    if (c.needs_ready) limits.stop_ready = ready;
    limits.stop = [&] {
      ++stops;
      EXPECT_TRUE(velto::testing::wait_for_file(began));  // the trap is set
      if (c.needs_ready && !ready()) return false;
      if (c.stop_says_ends) (*child)->kill(SIGTERM);  // a refused stop did nothing
      return c.stop_says_ends;
    };
    limits.kill = [&] {
      ++kills;
      (*child)->kill(SIGKILL, true);
    };
    auto ended = run_child_loop(**child, {}, out, err, limits);
    ASSERT_TRUE(ended.ok()) << c.name;
    EXPECT_TRUE(ended->timed_out) << c.name;
    (*child)->wait();
    EXPECT_EQ(out.bytes, c.out) << c.name;
    EXPECT_EQ(stops, 1) << c.name;
    EXPECT_EQ(kills, c.killed ? 1 : 0) << c.name;
    EXPECT_EQ((*child)->exit_code(), c.killed ? std::nullopt : std::optional<int>(0)) << c.name;
  }
}
