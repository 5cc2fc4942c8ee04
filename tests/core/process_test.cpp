/*
 * Checks starting, feeding, timing out and killing child processes with real programs, and the
 * path lookup that finds them. run_probe covers a whole run with captured output, while
 * spawn_process hands back a child whose pipes and end the test manages itself. It relies on
 * Linux's /proc to look at descriptors and signal masks. The last test follows processes that left
 * their parent's group and must still end with it.
 */
#include "core/process.hpp"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "../fixtures/wait.hpp"
#include "core/process_tree.hpp"
#include "../fixtures/process_state.hpp"

using namespace velto;
using velto::testing::running;
using namespace std::chrono_literals;

namespace {
// The count includes "." and ".." and the descriptor opendir itself uses, so only the difference
// between two calls means anything.
int open_fd_count() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}
}  // namespace

TEST(Process, CapturesOutputExitCodeAndInput) {
  SpawnOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", "read x; echo \"got $x\"; echo oops >&2; exit 3"};
  auto r = run_probe(o, 5s, "line\n");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->out, "got line\n");
  EXPECT_EQ(r->err, "oops\n");
  EXPECT_EQ(r->code, 3);
  EXPECT_FALSE(r->timed_out);
}

TEST(Process, ChildStartsWithDefaultSigpipeAndNoOtherChildsPipes) {
  ::signal(SIGPIPE, SIG_IGN);
  // A first child whose pipes stay open while the second one starts.
  SpawnOptions first;
  first.program = "/bin/sleep";
  first.args = {"5"};
  first.pipe_stdin = first.pipe_stdout = true;
  auto held = spawn_process(first);
  ASSERT_TRUE(held);
  // On Linux the link of a pipe reads like "pipe:[inode]", which names the same pipe in any
  // process. readlink adds no terminator, so the length it returns is used.
  auto inode_of = [](int fd) {
    char buf[64] = {};
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  };
  std::string in_pipe = inode_of(held.value()->stdin_fd), out_pipe = inode_of(held.value()->stdout_fd);

  SpawnOptions o;
  o.program = "/bin/sh";
  // grep inherits the shell's ignored signals, so its own status shows them. $$ is the shell's
  // pid, so ls lists the descriptors the shell was started with, not its own.
  o.args = {"-c", "grep SigIgn /proc/self/status; ls -l /proc/$$/fd"};
  auto r = run_probe(o, 5s);
  ASSERT_TRUE(r);
  auto pos = r->out.find("SigIgn:");
  ASSERT_NE(pos, std::string::npos);
  // 7 is the length of "SigIgn:", and stoull skips the white space after it. The mask is
  // hexadecimal, with signal n at bit n - 1.
  unsigned long long mask = std::stoull(r->out.substr(pos + 7), nullptr, 16);
  EXPECT_EQ(mask & (1ull << 12), 0u);  // SIGPIPE is signal 13
  EXPECT_EQ(r->out.find(in_pipe), std::string::npos) << r->out;
  EXPECT_EQ(r->out.find(out_pipe), std::string::npos) << r->out;
  held.value()->kill(SIGKILL);
  held.value()->wait();
}

TEST(Process, TimeOutKillsTheWholeGroup) {
  SpawnOptions o;
  o.program = "/bin/sh";
  // Both sleeps inherit the shell's output. If only the shell were killed they would hold it open
  // for 30 seconds, which the 5 second limit would reveal.
  o.args = {"-c", "sleep 30 & sleep 30; echo never"};
  auto start = std::chrono::steady_clock::now();
  auto r = run_probe(o, 300ms);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->timed_out);
  EXPECT_FALSE(r->code.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Process, StartFailuresAreReportedAndLeakNothing) {
  int before = open_fd_count();
  SpawnOptions o;
  o.program = "/nonexistent/program";
  auto r = spawn_process(o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory");
  o.program = "no-such-program-anywhere";
  EXPECT_FALSE(spawn_process(o));
  EXPECT_EQ(open_fd_count(), before);
}

TEST(Process, ReapedChildIsNeverSignalled) {
  SpawnOptions o;
  o.program = "/bin/true";
  auto r = spawn_process(o);
  ASSERT_TRUE(r);
  auto& c = *r.value();
  EXPECT_EQ(c.wait(), 0);
  EXPECT_TRUE(c.reaped());
  EXPECT_TRUE(c.kill(SIGKILL));  // a no-op, not a signal to a recycled pid
}

TEST(Process, PathLookupSkipsEmptyAndRelativeEntries) {
  // An empty or relative entry would be looked up in the current directory, so only /bin counts
  // here; without it the next search finds nothing.
  EXPECT_EQ(find_in_path("sh", "::.:bin:/bin"), "/bin/sh");
  EXPECT_FALSE(find_in_path("sh", ":.:bin"));
  EXPECT_FALSE(find_in_path("", "/bin"));
}

// What left the child's process group is still below it, and ends with it:
// a session of its own (setsid), jobs under job control (set -m), and the
// children those started in turn. All of them hold the output open.
TEST(ProcessTree, KillTreeEndsWhatLeftTheGroup) {
  // mkdtemp writes the generated name over the X characters, so it needs a writable array.
  char tmpl[] = "/tmp/velto-tree-test-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  SpawnOptions o;
  o.program = "/bin/bash";
  o.args = {"-c",
            "cd '" + dir + "' || exit 1\n"
            "setsid sleep 300 & echo $! >a\n"
            "(set -m; sleep 301 & echo $! >b; wait) &\n"
            "setsid sh -c 'sleep 302 & echo $! >c; wait' &\n"
            "sleep 303 & echo $! >d\n"
            "wait"};
  o.pipe_stdout = true;
  o.new_process_group = true;
  auto spawned = spawn_process(o);
  ASSERT_TRUE(spawned) << spawned.error();
  auto& child = *spawned.value();
  std::vector<pid_t> pids;
  // The jobs write their pids in their own time, so the files are polled. A missing or empty file
  // leaves p at 0 and the round starts over.
  ASSERT_TRUE(velto::testing::wait_until([&] {
    pids.clear();
    for (const char* f : {"a", "b", "c", "d"}) {
      pid_t p = 0;
      std::ifstream(dir + "/" + f) >> p;
      if (p > 1) pids.push_back(p);
    }
    return pids.size() == 4;
  }));
  // This has to be read before the kill: once a parent dies its children are reparented and can no
  // longer be found below the child.
  const auto below = process_descendants(child.pid());
  for (pid_t p : pids) EXPECT_NE(std::find(below.begin(), below.end(), p), below.end()) << p;

  child.kill_tree();
  child.wait();
  // wait covers only the direct child; the others may take a moment longer to disappear.
  for (pid_t p : pids) EXPECT_TRUE(velto::testing::wait_until([&] { return !running(p); }, 3s)) << p;
  // Nothing holds the output any more.
  char c;
  // read returns 0 only when no process has the write end open any more, so a survivor that the
  // pid list missed would show here.
  EXPECT_EQ(::read(child.stdout_fd, &c, 1), 0);
  std::filesystem::remove_all(dir);
}
