#include "core/child_loop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>

#include "core/system_error.hpp"

namespace velto {
namespace {

using Clock = std::chrono::steady_clock;

// Without a process descriptor (a kernel older than 5.3) the child's end is
// checked at this interval.
constexpr std::chrono::milliseconds kEndCheckInterval{20};
// Chunks read from one stream per wake-up, so that one busy stream cannot
// starve the other.
constexpr int kChunksPerWake = 16;

// Our ends of the child's pipes are fresh and carry no other status flag.
void set_nonblocking(int fd) {
  if (fd >= 0) ::fcntl(fd, F_SETFL, O_NONBLOCK);
}

void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Milliseconds from now until `t`, rounded up, for poll().
int ms_until(Clock::time_point now, Clock::time_point t) {
  if (t <= now) return 0;
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(t - now).count();
  return static_cast<int>(std::min<long long>((us + 999) / 1000, INT_MAX));
}

// Reads what `fd` has now; closes it at its end or on a read error.
void drain(int& fd, CapturedOutput& into) {
  char chunk[kOutputChunk];
  for (int i = 0; i < kChunksPerWake; ++i) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      keep_chunk(into, std::string_view(chunk, static_cast<std::size_t>(n)));
      if (static_cast<std::size_t>(n) < sizeof chunk) return;  // the pipe is most likely empty now
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    close_fd(fd);
    return;
  }
}

}  // namespace

void keep_chunk(CapturedOutput& into, std::string_view chunk) {
  if (into.bytes.size() >= into.keep) {
    into.overflow = true;
    return;
  }
  into.bytes.append(chunk.substr(0, into.keep - into.bytes.size()));
}

Result<ChildLoopEnd> run_child_loop(Child& child, std::string_view input, CapturedOutput& out, CapturedOutput& err,
                                    const ChildLoopLimits& limits) {
  ChildLoopEnd end;
  set_nonblocking(child.stdin_fd);
  set_nonblocking(child.stdout_fd);
  set_nonblocking(child.stderr_fd);
  std::size_t written = 0;
  bool input_done = input.empty();
  if (input_done && !limits.keep_input_open) child.close_stdin();
  const int pidfd = child.pidfd();
  bool ended = false;
  std::optional<Clock::time_point> abandon_at;
  bool stop_asked = false;
  bool kill_pending = false;   // a stopped child not yet ended is killed at `kill_at`
  Clock::time_point kill_at{};
  std::optional<Clock::time_point> stop_wait_until;  // a due stop waits for `stop_ready` until then
  auto give_up_output = [&] {
    close_fd(child.stdout_fd);
    close_fd(child.stderr_fd);
  };
  auto failed = [&](int e) -> Result<ChildLoopEnd> {
    child.close_stdin();
    give_up_output();
    return make_error(system_error_text(e));
  };

  for (;;) {
    // Once both outputs have closed the child is most often already gone
    // (a process closes its files just before its parent hears of its end):
    // look before sleeping. Without a process descriptor, look every time.
    if (!ended && (pidfd < 0 || (child.stdout_fd < 0 && child.stderr_fd < 0))) {
      int r = child.poll_exited();
      if (r < 0) return failed(errno);
      ended = r == 1;
    }
    auto now = Clock::now();
    if (!end.timed_out && now > limits.deadline) {
      if (limits.kill && !limits.stop) limits.kill();
      end.timed_out = true;
    }
    const bool kill_due = end.timed_out || (limits.killed && limits.killed());
    bool stop_now = kill_due && limits.stop && !stop_asked;
    if (stop_now && !ended && limits.stop_ready && !limits.stop_ready()) {
      if (!stop_wait_until) stop_wait_until = now + limits.stop_grace;
      stop_now = now >= *stop_wait_until;
    }
    if (stop_now) {
      stop_asked = true;
      const bool may_end = !ended && limits.stop();
      now = Clock::now();
      if (may_end) {
        kill_pending = true;
        kill_at = now + limits.stop_grace;
      } else if (!ended && limits.kill) limits.kill();
    }
    if (kill_pending && (ended || now >= kill_at)) {
      if (!ended && limits.kill) limits.kill();
      kill_pending = false;
    }
    // After a kill (time-out or from elsewhere), output still held open by a
    // leftover outside the group (or an ssh master that took over the
    // client's descriptors) is given up after the grace.
    if (!abandon_at && ended && kill_due) abandon_at = now + limits.abandon_grace;
    if (abandon_at && now >= *abandon_at && (child.stdout_fd >= 0 || child.stderr_fd >= 0)) {
      give_up_output();
      end.abandoned = true;
    }
    if (ended && child.stdout_fd < 0 && child.stderr_fd < 0) break;

    pollfd fds[5];
    nfds_t n = 0;
    auto watch = [&](int fd, short events) -> int {
      if (fd < 0) return -1;
      fds[n] = {fd, events, 0};
      return static_cast<int>(n++);
    };
    const int i_out = watch(child.stdout_fd, POLLIN);
    const int i_err = watch(child.stderr_fd, POLLIN);
    const int i_in = input_done ? -1 : watch(child.stdin_fd, POLLOUT);
    const int i_pid = ended ? -1 : watch(pidfd, POLLIN);
    const int i_wake = watch(limits.wake_fd, POLLIN);

    int timeout = -1;
    auto sooner = [&](int ms) { timeout = timeout < 0 ? ms : std::min(timeout, ms); };
    if (!end.timed_out) sooner(ms_until(now, limits.deadline));
    if (abandon_at) sooner(ms_until(now, *abandon_at));
    if (kill_pending) sooner(ms_until(now, kill_at));
    if (stop_wait_until && !stop_asked) sooner(ms_until(now, *stop_wait_until));
    if (!ended && pidfd < 0) sooner(static_cast<int>(kEndCheckInterval.count()));

    int r = ::poll(fds, n, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    if (r == 0) continue;
    auto ready = [&](int i, short events) { return i >= 0 && (fds[i].revents & (events | POLLHUP | POLLERR | POLLNVAL)); };
    if (ready(i_out, POLLIN)) drain(child.stdout_fd, out);
    if (ready(i_err, POLLIN)) drain(child.stderr_fd, err);
    if (ready(i_in, POLLOUT)) {
      ssize_t w = ::write(child.stdin_fd, input.data() + written, input.size() - written);
      if (w > 0) written += static_cast<std::size_t>(w);
      const bool failed_write = w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
      if (failed_write || written >= input.size()) {
        input_done = true;
        if (failed_write || !limits.keep_input_open) child.close_stdin();
      }
    }
    if (ready(i_pid, POLLIN)) {
      int e = child.poll_exited();
      if (e < 0) return failed(errno);
      ended = e == 1;
    }
    if (ready(i_wake, POLLIN)) {
      std::uint64_t count;
      while (::read(limits.wake_fd, &count, sizeof count) > 0) {
      }
    }
  }
  child.close_stdin();
  return end;
}

}  // namespace velto
