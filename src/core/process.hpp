#pragma once
// The one module that starts child processes. Every descriptor the core opens
// is close-on-exec; children get SIGPIPE back to default and an empty signal
// mask; exec failures come back to the caller as an error text. Children end
// with the program (their parent-death signal, and the guard for the groups
// they lead) unless asked otherwise.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/fd.hpp"
#include "core/result.hpp"

namespace velto {

// What to start and how to connect it.
struct SpawnOptions {
  std::string program;                            // a path, or a name looked up on `search_path`
  std::vector<std::string> args;                  // argv[1..]
  std::optional<std::string> argv0;               // argv[0]; default `program`
  std::optional<std::string> cwd;                 // working folder; default inherited
  std::optional<std::vector<std::string>> env;    // whole environment "K=V"; default inherited
  std::optional<std::string> search_path;         // PATH used to find `program`; default our own PATH
  bool pipe_stdin = false;                        // else /dev/null
  bool pipe_stdout = false;                       // else /dev/null
  bool pipe_stderr = false;                       // else /dev/null
  bool new_process_group = false;                 // child leads its own process group
  // Left running when the program ends (what the opener starts belongs to the
  // person). Every other child is killed when the program ends, however it
  // ends, and so is its process group when it leads one.
  bool outlives_program = false;
};

// A started child. Pipe ends are owned (closed on destruction). The handle
// remembers a reap, and never signals a reaped pid.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  bool reaped() const;
  // Exit status: code 0..255, or nullopt when a signal ended it. Only after a reap.
  std::optional<int> exit_code() const;

  // Non-blocking wait; true once reaped.
  bool try_wait();
  // Non-reaping check: 1 once the child has ended (it stays a zombie until a
  // reap, so its pid and process group stay reserved), 0 while it runs, -1
  // with errno when the check fails.
  int poll_exited();
  // Blocking wait (retries EINTR); returns the exit code as exit_code().
  std::optional<int> wait();
  // Waits up to `timeout` (on the process descriptor); true when reaped.
  bool wait_for(std::chrono::milliseconds timeout);
  // A process descriptor of the child (pidfd_open), readable once it has
  // ended; -1 where the kernel has none.
  int pidfd() const { return pidfd_.get(); }
  // Sends `sig` to the child (or its group when it leads one and `group`).
  // Does nothing once reaped. Returns false with errno set on failure.
  bool kill(int sig, bool group = false);
  // Ends the child and every process that is still its descendant, its
  // process group too when it leads one (kill_process_tree). Does nothing
  // once reaped.
  void kill_tree();

  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  void close_stdin();

 private:
  friend Result<std::unique_ptr<Child>> posix_spawn_child(const SpawnOptions&);
  void mark_reaped(int status);  // under mu_
  mutable std::mutex mu_;
  pid_t pid_ = -1;
  Fd pidfd_;
  bool reaped_ = false;
  bool group_leader_ = false;
  bool guarded_ = false;  // its group is known to the guard (core/process_guard)
  int status_ = 0;
};

// What starts child processes: the platform piece behind spawn_process.
struct ProcessSpawner {
  std::function<Result<std::unique_ptr<Child>>(const SpawnOptions&)> spawn;
};
// vfork and exec with the rules above (close-on-exec, signals, process group,
// parent-death signal, the child's process descriptor), forked from one
// thread that lives as long as the program; exec failures as the system's text.
const ProcessSpawner& system_process_spawner();
Result<std::unique_ptr<Child>> posix_spawn_child(const SpawnOptions& options);

// Starts a child through system_process_spawner().
Result<std::unique_ptr<Child>> spawn_process(const SpawnOptions& options);

// Finds `name` on `path` (colon list), skipping empty and relative entries.
// A name holding '/' is returned as given when it is executable.
std::optional<std::string> find_in_path(const std::string& name, const std::string& path);

// Output of a short probe.
struct ProbeOutput {
  std::string out;                 // standard output, raw bytes
  std::string err;                 // standard error, raw bytes
  std::optional<int> code;         // exit code, nullopt for a signal
  bool timed_out = false;          // the time limit killed it
};

// Runs a short program to its end with a time limit, optional input, both
// streams captured (each kept up to `max_bytes`, the rest read and dropped).
// On time-out the child (and its process group) is killed and reaped.
Result<ProbeOutput> run_probe(SpawnOptions options, std::chrono::milliseconds timeout,
                              const std::string& input = {}, std::size_t max_bytes = 16 << 20);

// The current environment as "K=V" strings, with `overrides` set ("K=V") and
// `removed` names taken out.
std::vector<std::string> environment_with(const std::vector<std::string>& overrides,
                                          const std::vector<std::string>& removed = {});

// The waits behind a child's handle, on a pid of ours; both retry EINTR.
// Reaps `pid` if it has ended, without blocking: `pid` once reaped (with its
// wait status in `status`), 0 while it runs, -1 with errno.
pid_t reap_if_ended(pid_t pid, int& status);
// Blocks until `pid` has ended, leaving it unreaped, so that its pid stays
// reserved and a signal sent meanwhile never reaches a reused one; false
// with errno when it cannot be waited for.
bool wait_until_ended(pid_t pid);

// Writes all of `data` to `fd`, retrying on EINTR; false with errno on failure.
bool write_all(int fd, const char* data, std::size_t size);

}  // namespace velto
