#pragma once
// Our pseudo-terminal facility: open a terminal pair of a given size, start a
// program on its slave side (new session, the terminal as its controlling
// terminal), read, write, resize, hang up and wait.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace velto {

// The program to start on a terminal.
struct PtyCommand {
  std::string program;                      // a path, or a name looked up on our own PATH
  std::vector<std::string> args;            // argv[1..]
  std::optional<std::string> cwd;           // working folder; default inherited
  std::vector<std::string> env_overrides;   // "K=V" set on top of our environment
};

// The controlling side of a terminal. Writes are serialised, so the data of
// one write reaches the terminal whole and in order.
class PtyMaster {
 public:
  explicit PtyMaster(int fd) : fd_(fd) {}
  PtyMaster(const PtyMaster&) = delete;
  PtyMaster& operator=(const PtyMaster&) = delete;
  ~PtyMaster();

  int fd() const { return fd_; }
  // Sets the window size (pixel sizes 0): "failed to ioctl(TIOCSWINSZ): {}".
  Status resize(std::uint16_t rows, std::uint16_t cols);
  // Writes every byte; the system's error text on failure.
  Status write(std::string_view data);
  // A second descriptor on the terminal's output, owned by the caller.
  Result<int> clone_reader() const;

 private:
  int fd_;
  std::mutex write_mu_;
};

// The program started on a terminal. It is reaped once and never signalled
// after its reap, whichever thread waits for it.
class PtyChild {
 public:
  explicit PtyChild(pid_t pid) : pid_(pid) {}
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  pid_t pid() const { return pid_; }
  // Sends `sig` unless the program has been reaped; the system's error text on failure.
  Status signal(int sig);
  // The same for the program's whole process group (it leads its session).
  Status signal_group(int sig);
  // Blocks until the program has ended: its exit code, 1 when a signal ended
  // it, nothing when waiting failed.
  std::optional<std::uint32_t> wait();
  bool reaped() const;

 private:
  bool try_reap();  // under mu_

  const pid_t pid_;
  mutable std::mutex mu_;
  bool reaped_ = false;
  bool wait_failed_ = false;
  int status_ = 0;
};

// A program running on a fresh terminal.
struct PtyStarted {
  std::shared_ptr<PtyMaster> master;
  std::shared_ptr<PtyChild> child;
};

// Opens a terminal of `rows` x `cols` and starts `command` on it. Errors:
// "failed to openpty: {}", "failed to spawn {program}: {}".
Result<PtyStarted> pty_start(std::uint16_t rows, std::uint16_t cols, const PtyCommand& command);

}  // namespace velto
