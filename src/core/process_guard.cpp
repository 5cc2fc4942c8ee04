#include "core/process_guard.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace velto {
namespace {

// Groups the guard keeps at once; a group past that is not guarded.
constexpr int kMaxGroups = 4096;

// The write end of the guard's pipe (-1 until it runs, or when it could not
// be started). Only the program holds it: close-on-exec, closed in the guard.
std::atomic<int> g_guard_fd{-1};

// The guard's table. It lives in the forked copy of this memory, so the
// guard allocates nothing.
pid_t g_groups[kMaxGroups];

void close_from(int lowest) {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, static_cast<unsigned>(lowest), ~0u, 0u) == 0) return;
#endif
  rlimit lim{};
  int most = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < 65536 ? static_cast<int>(lim.rlim_cur) : 65536;
  for (int fd = lowest; fd < most; ++fd) ::close(fd);
}

// The guard itself, in a forked copy of a threaded program: async-signal-safe
// calls only. Records are one int32 each: a group to guard, or its negative
// once its leader was reaped. At the pipe's end, every group still guarded
// is killed.
[[noreturn]] void guard_main(int read_fd, int null_fd) {
  ::setpgid(0, 0);  // not in the program's group: a Ctrl+C or hang-up sent to it passes the guard by
  for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE}) ::signal(sig, SIG_IGN);
  ::dup2(null_fd, 0);
  ::dup2(null_fd, 1);
  ::dup2(null_fd, 2);
  ::dup2(read_fd, 3);
  close_from(4);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  int count = 0;
  std::int32_t records[256];
  std::size_t held = 0;  // bytes of a record cut by a short read
  char* bytes = reinterpret_cast<char*>(records);
  for (;;) {
    ssize_t n = ::read(3, bytes + held, sizeof records - held);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    held += static_cast<std::size_t>(n);
    std::size_t whole = held / sizeof(std::int32_t);
    for (std::size_t i = 0; i < whole; ++i) {
      std::int32_t v = records[i];
      if (v > 0) {
        if (count < kMaxGroups) g_groups[count++] = v;
      } else {
        for (int j = 0; j < count; ++j)
          if (g_groups[j] == -v) {
            g_groups[j] = g_groups[--count];
            break;
          }
      }
    }
    std::size_t rest = held - whole * sizeof(std::int32_t);
    for (std::size_t i = 0; i < rest; ++i) bytes[i] = bytes[whole * sizeof(std::int32_t) + i];
    held = rest;
  }
  for (int j = 0; j < count; ++j) ::kill(-g_groups[j], SIGKILL);
  ::_exit(0);
}

// Forks the guard; the write end of its pipe, or -1.
int start_guard() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_t pid = null_fd < 0 ? -1 : ::fork();
  if (pid == 0) guard_main(fds[0], null_fd);
  ::close(fds[0]);
  if (null_fd >= 0) ::close(null_fd);
  if (pid < 0) {
    ::close(fds[1]);
    return -1;
  }
  // The guard is not our child for long: it is waited for by whoever
  // inherits it when the program ends. A record never blocks the program.
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  return fds[1];
}

void send_record(std::int32_t v) {
  int fd = g_guard_fd.load();
  if (fd >= 0) (void)!::write(fd, &v, sizeof v);
}

}  // namespace

void start_process_guard() {
  static std::once_flag once;
  std::call_once(once, [] { g_guard_fd.store(start_guard()); });
}

void guard_process_group(pid_t pgid) {
  if (pgid <= 1) return;
  start_process_guard();
  send_record(static_cast<std::int32_t>(pgid));
}

void unguard_process_group(pid_t pgid) {
  if (pgid > 1) send_record(-static_cast<std::int32_t>(pgid));
}

}  // namespace velto
