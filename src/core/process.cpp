#include "core/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "core/child_loop.hpp"
#include "core/process_guard.hpp"
#include "core/process_tree.hpp"
#include "core/system_error.hpp"

extern char** environ;

namespace velto {
namespace {

bool make_pipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0; }

void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// What a new child is made of, ready before it is forked: it allocates nothing.
struct ChildPlan {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* cwd = nullptr;
  int fds[3] = {-1, -1, -1};  // become 0, 1, 2
  bool new_group = false;
  bool ends_with_us = true;
};

// The forked child up to exec: async-signal-safe calls only (it shares our
// memory and stack until it execs). Its error is left in `failure`.
[[noreturn]] void child_side(const ChildPlan& p, pid_t parent, volatile int& failure) {
  // Handlers of ours would run on our memory; the signals the conventions
  // name start at their defaults. Ignored ones stay ignored.
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction sa;
    if (::sigaction(sig, nullptr, &sa) != 0) continue;
    const bool forced = sig == SIGPIPE || sig == SIGINT || sig == SIGQUIT || sig == SIGHUP || sig == SIGTERM ||
                        sig == SIGCHLD;
    if (forced || (sa.sa_handler != SIG_IGN && sa.sa_handler != SIG_DFL)) {
      sa = {};
      sa.sa_handler = SIG_DFL;
      ::sigaction(sig, &sa, nullptr);
    }
  }
  auto fail = [&] {
    failure = errno ? errno : EINVAL;
    ::_exit(127);
  };
  if (p.new_group && ::setpgid(0, 0) != 0) fail();
  for (int target = 0; target < 3; ++target) {
    if (p.fds[target] == target) {
      if (::fcntl(target, F_SETFD, 0) != 0) fail();
    } else if (::dup2(p.fds[target], target) < 0) {
      fail();
    }
  }
  if (p.cwd && ::chdir(p.cwd) != 0) fail();
  if (p.ends_with_us) {
    // Ends with the program: the signal comes when the thread that forked us
    // ends, and that thread lives as long as the program (see Launcher). A
    // program that ended before this line was not seen by it: look.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
    if (::getppid() != parent) ::_exit(127);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(p.path, p.argv, p.envp);
  fail();
  ::_exit(127);
}

// The one thread that forks every child. A child's parent-death signal fires
// when the thread that forked it ends, not when the program does; the
// threads that ask for children (the command thread, the pool, a tool
// server's call threads) may come and go, this one never ends.
class Launcher {
 public:
  Launcher() { std::thread([this] { loop(); }).detach(); }

  // Forks and execs `plan` on the launcher thread; the child's pid, or -1
  // with the error in `failure`.
  pid_t start(const ChildPlan& plan, int& failure) {
    Job job{&plan};
    std::unique_lock lk(mu_);
    jobs_.push_back(&job);
    wake_.notify_one();
    done_.wait(lk, [&] { return job.done; });
    failure = job.failure;
    return job.pid;
  }

 private:
  struct Job {
    const ChildPlan* plan;
    pid_t pid = -1;
    int failure = 0;
    bool done = false;
  };

  void loop() {
    for (;;) {
      Job* job;
      {
        std::unique_lock lk(mu_);
        wake_.wait(lk, [&] { return !jobs_.empty(); });
        job = jobs_.front();
        jobs_.pop_front();
      }
      run(*job);
      std::lock_guard lk(mu_);
      job->done = true;
      done_.notify_all();
    }
  }

  static void run(Job& job) {
    const ChildPlan& plan = *job.plan;
    const pid_t parent = ::getpid();
    volatile int failure = 0;
    // No handler of ours may run in the child while it shares our memory.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid = ::vfork();
    if (pid == 0) child_side(plan, parent, failure);
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) {
      job.failure = errno;
      return;
    }
    if (failure != 0) {
      int st;
      while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
      job.failure = failure;
      return;
    }
    if (plan.new_group && plan.ends_with_us) guard_process_group(pid);
    job.pid = pid;
  }

  std::mutex mu_;
  std::condition_variable wake_, done_;
  std::deque<Job*> jobs_;
};

Launcher& launcher() {
  static Launcher* l = new Launcher();
  return *l;
}

bool is_executable_file(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

Child::~Child() {
  close_fd(stdin_fd);
  close_fd(stdout_fd);
  close_fd(stderr_fd);
}

void Child::close_stdin() { close_fd(stdin_fd); }

bool Child::reaped() const {
  std::lock_guard lk(mu_);
  return reaped_;
}

std::optional<int> Child::exit_code() const {
  std::lock_guard lk(mu_);
  if (!reaped_ || !WIFEXITED(status_)) return std::nullopt;
  return WEXITSTATUS(status_);
}

void Child::mark_reaped(int status) {
  reaped_ = true;
  status_ = status;
  if (guarded_) unguard_process_group(pid_);
}

pid_t reap_if_ended(pid_t pid, int& status) {
  pid_t r;
  do r = ::waitpid(pid, &status, WNOHANG);
  while (r < 0 && errno == EINTR);
  return r;
}

bool wait_until_ended(pid_t pid) {
  siginfo_t info{};
  int r;
  do r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  while (r < 0 && errno == EINTR);
  return r == 0;
}

bool Child::try_wait() {
  std::lock_guard lk(mu_);
  if (reaped_) return true;
  if (pid_ <= 0) return true;
  int st = 0;
  pid_t r = reap_if_ended(pid_, st);
  if (r == pid_) mark_reaped(st);
  else if (r < 0 && errno == ECHILD) mark_reaped(0xff00);  // somebody else reaped it; never signal it again
  return reaped_;
}

int Child::poll_exited() {
  std::lock_guard lk(mu_);
  if (reaped_ || pid_ <= 0) return 1;
  siginfo_t info{};
  int r;
  do r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  while (r < 0 && errno == EINTR);
  if (r < 0) {
    if (errno != ECHILD) return -1;
    mark_reaped(0xff00);  // somebody else reaped it; never signal it again
    return 1;
  }
  return info.si_pid == pid_ ? 1 : 0;
}

std::optional<int> Child::wait() {
  while (!try_wait()) {
    // Block without holding the lock so that kill() stays possible.
    if (!wait_until_ended(pid_) && errno == ECHILD) {
      std::lock_guard lk(mu_);
      if (!reaped_) mark_reaped(0xff00);
    }
  }
  return exit_code();
}

bool Child::wait_for(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!try_wait()) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    int ms = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
    if (pidfd() >= 0) {
      pollfd p{pidfd(), POLLIN, 0};
      ::poll(&p, 1, ms);
    } else {
      ::poll(nullptr, 0, std::min(ms, 20));  // no process descriptor: look again every 20 ms
    }
  }
  return true;
}

bool Child::kill(int sig, bool group) {
  std::lock_guard lk(mu_);
  if (reaped_ || pid_ <= 0) return true;
  pid_t target = (group && group_leader_) ? -pid_ : pid_;
  if (::kill(target, sig) == 0) return true;
  if (errno == ESRCH) return true;  // already gone, not yet reaped
  return false;
}

void Child::kill_tree() {
  std::lock_guard lk(mu_);
  if (reaped_ || pid_ <= 0) return;
  kill_process_tree(pid_, group_leader_);
}

std::optional<std::string> find_in_path(const std::string& name, const std::string& path) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (is_executable_file(name)) return name;
    return std::nullopt;
  }
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/') {
      std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::vector<std::string> environment_with(const std::vector<std::string>& overrides,
                                          const std::vector<std::string>& removed) {
  // One slot per name, at the place where the name first appears; a later
  // entry (or an override) replaces the slot's value.
  std::vector<std::string_view> slots;
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(128);
  auto put = [&](std::string_view kv) {
    auto eq = kv.find('=');
    if (eq == std::string_view::npos || eq == 0) return;
    auto [it, added] = index.try_emplace(kv.substr(0, eq), slots.size());
    if (added) slots.push_back(kv);
    else slots[it->second] = kv;
  };
  for (char** e = environ; e && *e; ++e) put(*e);
  for (const auto& kv : overrides) put(kv);
  for (const auto& r : removed) {
    auto it = index.find(r);
    if (it != index.end()) slots[it->second] = {};
  }
  std::vector<std::string> out;
  out.reserve(slots.size());
  for (auto kv : slots)
    if (!kv.empty()) out.emplace_back(kv);
  return out;
}

const ProcessSpawner& system_process_spawner() {
  static const ProcessSpawner* spawner = new ProcessSpawner{posix_spawn_child};
  return *spawner;
}

Result<std::unique_ptr<Child>> spawn_process(const SpawnOptions& options) {
  return system_process_spawner().spawn(options);
}

Result<std::unique_ptr<Child>> posix_spawn_child(const SpawnOptions& o) {
  std::string program = o.program;
  if (program.find('/') == std::string::npos) {
    const char* own = ::getenv("PATH");
    std::string path = o.search_path ? *o.search_path : (own ? own : "/usr/bin:/bin");
    auto found = find_in_path(program, path);
    if (!found) return make_error(system_error_text(ENOENT));
    program = *found;
  }

  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto cleanup = [&] {
    for (int* p : {in, out, err}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  if ((o.pipe_stdin && !make_pipe(in)) || (o.pipe_stdout && !make_pipe(out)) ||
      (o.pipe_stderr && !make_pipe(err))) {
    int e = errno;
    cleanup();
    return make_error(system_error_text(e));
  }

  std::vector<std::string> argv_s;
  argv_s.push_back(o.argv0 ? *o.argv0 : o.program);
  for (const auto& a : o.args) argv_s.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_s = o.env ? *o.env : std::vector<std::string>{};
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  Fd null_dev(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null_dev) {
    int e = errno;
    cleanup();
    return make_error(system_error_text(e));
  }
  ChildPlan plan;
  plan.path = program.c_str();
  plan.argv = argv.data();
  plan.envp = o.env ? envp.data() : environ;
  plan.cwd = o.cwd ? o.cwd->c_str() : nullptr;
  plan.fds[0] = o.pipe_stdin ? in[0] : null_dev.get();
  plan.fds[1] = o.pipe_stdout ? out[1] : null_dev.get();
  plan.fds[2] = o.pipe_stderr ? err[1] : null_dev.get();
  plan.new_group = o.new_process_group;
  plan.ends_with_us = !o.outlives_program;
  int failure = 0;
  pid_t pid = launcher().start(plan, failure);
  if (pid < 0) {
    cleanup();
    return make_error(system_error_text(failure));
  }

  auto child = std::make_unique<Child>();
  child->pid_ = pid;
  // Not yet reaped, so the pid cannot have been reused.
  child->pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  child->group_leader_ = o.new_process_group;
  child->guarded_ = plan.new_group && plan.ends_with_us;
  if (o.pipe_stdin) {
    close_fd(in[0]);
    child->stdin_fd = in[1];
    in[1] = -1;
  }
  if (o.pipe_stdout) {
    close_fd(out[1]);
    child->stdout_fd = out[0];
    out[0] = -1;
  }
  if (o.pipe_stderr) {
    close_fd(err[1]);
    child->stderr_fd = err[0];
    err[0] = -1;
  }
  cleanup();
  return child;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

Result<ProbeOutput> run_probe(SpawnOptions o, std::chrono::milliseconds timeout, const std::string& input,
                              std::size_t max_bytes) {
  o.pipe_stdin = !input.empty();
  o.pipe_stdout = true;
  o.pipe_stderr = true;
  o.new_process_group = true;
  auto spawned = spawn_process(o);
  if (!spawned) return make_error(spawned.error());
  auto& child = *spawned.value();
  CapturedOutput out(max_bytes), err(max_bytes);
  ChildLoopLimits limits;
  limits.deadline = std::chrono::steady_clock::now() + timeout;
  limits.kill = [&] { child.kill(SIGKILL, true); };
  auto ended = run_child_loop(child, input, out, err, limits);
  if (!ended) child.kill(SIGKILL, true);
  child.wait();
  if (!ended) return make_error(ended.error());
  ProbeOutput result;
  result.out = std::move(out.bytes);
  result.err = std::move(err.bytes);
  result.timed_out = ended->timed_out;
  result.code = child.exit_code();
  return result;
}

}  // namespace velto
