/*
 * Opens a pseudo-terminal pair, starts a program on its slave side and hands back two shared
 * objects: one owns the controlling descriptor, the other tracks the process. Signals and the reap
 * take the same mutex, so a pid is not signalled once it has been given back to the system. Writes
 * have a mutex of their own, so one that blocks does not hold up signals, resizes or the wait.
 */
#include "pty/pty_device.hpp"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/fd.hpp"
#include "core/process.hpp"
#include "core/system_error.hpp"

extern char** environ;

namespace velto {
namespace {

// Reads the current flags first, so that adding close-on-exec keeps the others.
bool set_cloexec(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

}  // namespace

PtyMaster::~PtyMaster() {
  if (fd_ >= 0) ::close(fd_);
}

Status PtyMaster::resize(std::uint16_t rows, std::uint16_t cols) {
  winsize ws{};
  ws.ws_row = rows;
  ws.ws_col = cols;
  if (::ioctl(fd_, TIOCSWINSZ, &ws) != 0) return make_error("failed to ioctl(TIOCSWINSZ): " + system_error_text(errno));
  return {};
}

Status PtyMaster::write(std::string_view data) {
  // Held for the whole of write_all, so two callers cannot mix their bytes even when the data
  // needs several system writes.
  std::lock_guard lk(write_mu_);
  if (!write_all(fd_, data.data(), data.size())) return make_error(system_error_text(errno));
  return {};
}

Result<int> PtyMaster::clone_reader() const {
  // The copy has its own lifetime: closing it leaves fd_ open, and destroying this object leaves
  // the copy open.
  int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return make_error(system_error_text(errno));
  return fd;
}

// The caller holds mu_. A result equal to pid_ stores the status, a negative one ends the tracking
// as failed, and anything else means that the program still runs.
bool PtyChild::try_reap() {
  if (reaped_) return true;
  int st = 0;
  pid_t r = reap_if_ended(pid_, st);
  if (r == pid_) {
    reaped_ = true;
    status_ = st;
  } else if (r < 0) {
    reaped_ = true;  // not ours to wait for any more: never signal it again
    wait_failed_ = true;
  }
  return reaped_;
}

bool PtyChild::reaped() const {
  std::lock_guard lk(mu_);
  return reaped_;
}

Status PtyChild::signal(int sig) {
  std::lock_guard lk(mu_);
  // Once reaped, the pid may belong to another process, so the call succeeds without sending
  // anything.
  if (reaped_) return {};
  if (::kill(pid_, sig) != 0) return make_error(system_error_text(errno));
  return {};
}

Status PtyChild::signal_group(int sig) {
  std::lock_guard lk(mu_);
  if (reaped_) return {};
  // A negative pid addresses a process group. The group's id equals pid_ because pty_start makes
  // the program a session leader.
  if (::kill(-pid_, sig) != 0) return make_error(system_error_text(errno));
  return {};
}

std::optional<std::uint32_t> PtyChild::wait() {
  for (;;) {
    {
      std::lock_guard lk(mu_);
      if (try_reap()) break;
    }
    // Block until it has ended without reaping it, so that a signal sent
    // meanwhile (under the lock) can never reach a reused pid.
    if (!wait_until_ended(pid_)) {
      // Waiting failed, so one last reap is tried. If that gives nothing either, the child is
      // marked as reaped, which stops later signals and makes the result empty.
      std::lock_guard lk(mu_);
      if (!try_reap()) {
        reaped_ = true;
        wait_failed_ = true;
      }
      break;
    }
  }
  std::lock_guard lk(mu_);
  if (wait_failed_) return std::nullopt;
  // An exit with code 3 gives 3; an end by SIGKILL has no exit code and gives 1.
  if (WIFEXITED(status_)) return static_cast<std::uint32_t>(WEXITSTATUS(status_));
  return 1u;
}

Result<PtyStarted> pty_start(std::uint16_t rows, std::uint16_t cols, const PtyCommand& command) {
  winsize ws{};
  ws.ws_row = rows;
  ws.ws_col = cols;
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return make_error("failed to openpty: " + system_error_text(errno));
  // Both descriptors get an owner before the first check that can return early. The slave must not
  // stay open in this process, or the reader would not see the end of output when the program
  // closes its side.
  auto master_owner = std::make_shared<PtyMaster>(master);
  Fd slave_owner(slave);
  char name[128];
  if (!set_cloexec(master) || !set_cloexec(slave) || ::ptsname_r(master, name, sizeof name) != 0)
    return make_error("failed to openpty: " + system_error_text(errno));

  const std::string fail_prefix = "failed to spawn " + command.program + ": ";
  std::string program = command.program;
  if (program.empty()) return make_error(fail_prefix + system_error_text(ENOENT));
  // A bare name is looked up on this process's own PATH, not on one set in env_overrides. A name
  // with a slash is used as it stands.
  if (program.find('/') == std::string::npos) {
    const char* own = ::getenv("PATH");
    auto found = find_in_path(program, own ? own : "/usr/bin:/bin");
    if (!found) return make_error(fail_prefix + system_error_text(ENOENT));
    program = *found;
  }
  // Checked beforehand so that the error can name the folder; posix_spawn would return a bare
  // error number.
  if (command.cwd) {
    struct stat st;
    if (::stat(command.cwd->c_str(), &st) != 0) return make_error(fail_prefix + *command.cwd + ": " + system_error_text(errno));
    if (!S_ISDIR(st.st_mode)) return make_error(fail_prefix + *command.cwd + ": " + system_error_text(ENOTDIR));
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (command.cwd) posix_spawn_file_actions_addchdir_np(&fa, command.cwd->c_str());
  // Opened after setsid, the slave becomes the controlling terminal.
  posix_spawn_file_actions_addopen(&fa, 0, name, O_RDWR, 0);
  // Standard output and error become copies of descriptor 0, which is why the slave is opened for
  // both reading and writing.
  posix_spawn_file_actions_adddup2(&fa, 0, 1);
  posix_spawn_file_actions_adddup2(&fa, 0, 2);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Blocked and ignored signals survive an exec. Without the empty mask and the default actions, a
  // program could start out deaf to the SIGHUP meant to end it.
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU})
    sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_s;
  // argv[0] keeps the name as it was given, even when the lookup turned it into a full path.
  argv_s.push_back(command.program);
  for (const auto& a : command.args) argv_s.push_back(a);
  std::vector<char*> argv;
  // Pointers are taken once argv_s is complete, because a later push_back could move the strings
  // they point into.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s = environment_with(command.env_overrides);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error number instead of setting errno, so rc goes into the message.
  if (rc != 0) return make_error(fail_prefix + system_error_text(rc));
  return PtyStarted{master_owner, std::make_shared<PtyChild>(pid)};
}

}  // namespace velto
