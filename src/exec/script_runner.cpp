#include "exec/script_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <system_error>
#include <thread>

#include "core/text.hpp"
#include "exec/login_path.hpp"
#include "ssh/remote_os.hpp"
#include "ssh/ssh_command.hpp"

namespace velto {
namespace {

std::string sys_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// How long output that leftovers keep open is still read after the limit.
constexpr std::chrono::milliseconds kAbandonGrace{1000};

// The bytes kept from one output stream, and whether any were dropped.
struct CappedRead {
  std::string bytes;
  bool overflow = false;
};

// Reads `fd` to its end in chunks of kReadChunk, keeping at most twice `cap`
// bytes (the rest is read and dropped), then closes it. Stops early once
// `abandon` is set.
CappedRead read_capped(int fd, std::size_t cap, const std::atomic<bool>& abandon) {
  CappedRead r;
  const std::size_t keep = cap > SIZE_MAX / 2 ? SIZE_MAX : cap * 2;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  char chunk[kReadChunk];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) break;
      if (abandon.load()) break;
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    auto got = static_cast<std::size_t>(n);
    if (r.bytes.size() >= keep) {
      r.overflow = true;
    } else {
      r.bytes.append(chunk, std::min(got, keep - r.bytes.size()));
    }
  }
  ::close(fd);
  return r;
}

// Writes `data` to `fd` (write errors ignored: the process may have ended or
// closed its input) and closes it.
void write_stdin(int fd, const std::string& data) {
  write_all(fd, data.data(), data.size());
  ::close(fd);
}

std::string finish_text(const std::string& bytes, bool strip_marker, std::size_t cap, bool& truncated) {
  std::string text = utf8_lossy(bytes);
  if (strip_marker) text = strip_begin_marker(text);
  Cut c = truncate_utf8(std::move(text), cap);
  truncated = truncated || c.cut;
  return std::move(c.text);
}

}  // namespace

ojson exit_code_json(std::optional<int> code) { return code ? ojson(*code) : ojson(nullptr); }

void serialize_exit_code_field(ojson& object, std::optional<int> code) { object["code"] = exit_code_json(code); }

ojson run_output_json(const RunOutput& r) {
  ojson j = ojson::object();
  j["stdout"] = r.out;
  j["stderr"] = r.err;
  serialize_exit_code_field(j, r.code);
  j["truncated"] = r.truncated;
  j["timedOut"] = r.timed_out;
  return j;
}

std::chrono::nanoseconds time_limit_from_ms(std::uint64_t ms) {
  constexpr auto max_ms = std::chrono::duration_cast<std::chrono::milliseconds>(kMaxTimeLimit).count();
  if (ms > static_cast<std::uint64_t>(max_ms)) ms = static_cast<std::uint64_t>(max_ms);
  return std::chrono::seconds(ms / 1000) + std::chrono::nanoseconds((ms % 1000) * 1000000);
}

Result<ShellCommand> build_shell_command(std::string_view folder, const std::optional<Remote>& remote,
                                         std::string_view script) {
  ShellCommand cmd;
  if (!remote) {
    cmd.program = "/bin/sh";
    cmd.args = {"-c", std::string(script)};
    cmd.cwd = std::string(folder);
    cmd.env_overrides = {"PATH=" + login_path()};
    cmd.local = true;
    return cmd;
  }
  auto os = detect_remote_os(*remote);
  if (!os) return make_error(os.error());
  cmd.program = "ssh";
  if (*os == RemoteOs::windows) {
    cmd.args = ssh_args_powershell(*remote);
    cmd.stdin_prefix = powershell_stdin_header(folder, script);
  } else {
    cmd.args = ssh_args_posix(*remote, folder, posix_marked_script(script));
  }
  return cmd;
}

SpawnOptions to_spawn_options(const ShellCommand& cmd) {
  SpawnOptions o;
  o.program = cmd.program;
  o.args = cmd.args;
  o.cwd = cmd.cwd;
  if (!cmd.env_overrides.empty()) o.env = environment_with(cmd.env_overrides);
  o.new_process_group = cmd.local;
  return o;
}

std::optional<std::string> join_stdin(const std::string& prefix, const std::optional<std::string>& input) {
  if (prefix.empty()) return input;
  if (!input) return prefix;
  return prefix + *input;
}

Cut truncate_utf8(std::string text, std::size_t cap) {
  if (text.size() <= cap) return {std::move(text), false};
  std::size_t end = cap;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return {std::move(text), true};
}

void RunHandle::attach(Child* child, bool group) {
  std::lock_guard lk(mu_);
  child_ = child;
  group_ = group;
  if (kill_requested_ && child_) child_->kill(SIGKILL, group_);
}

void RunHandle::detach() {
  std::lock_guard lk(mu_);
  child_ = nullptr;
}

void RunHandle::kill() {
  std::lock_guard lk(mu_);
  kill_requested_ = true;
  if (child_) child_->kill(SIGKILL, group_);  // never signals a reaped child
}

bool RunHandle::kill_requested() const {
  std::lock_guard lk(mu_);
  return kill_requested_;
}

std::shared_ptr<RunHandle> RunRegistry::reserve(const std::string& id) {
  std::lock_guard lk(mu_);
  auto [it, inserted] = runs_.try_emplace(id, nullptr);
  if (!inserted) return nullptr;
  it->second = std::make_shared<RunHandle>();
  return it->second;
}

void RunRegistry::release(const std::string& id, const std::shared_ptr<RunHandle>& handle) {
  std::lock_guard lk(mu_);
  auto it = runs_.find(id);
  if (it != runs_.end() && it->second == handle) runs_.erase(it);
}

void RunRegistry::kill(const std::string& id) {
  std::lock_guard lk(mu_);  // registry first, then the handle's lock
  auto it = runs_.find(id);
  if (it != runs_.end()) it->second->kill();
}

bool RunRegistry::holds(const std::string& id) const {
  std::lock_guard lk(mu_);
  return runs_.count(id) != 0;
}

void RunRegistry::kill_all() {
  std::lock_guard lk(mu_);
  for (auto& [id, handle] : runs_) handle->kill();
}

ExecManager& exec_manager() {
  static ExecManager* m = new ExecManager();
  return *m;
}

void kill_run(RunRegistry& registry, const std::string& id) { registry.kill(id); }

std::string duplicate_run_id_message(const std::string& id) {
  return "Ya hay una ejecución en curso con el id " + id;
}

Result<RunOutput> run_process(RunRegistry& registry, const std::optional<std::string>& id, const ShellCommand& cmd,
                              const std::optional<std::string>& input, std::chrono::nanoseconds limit,
                              bool strip_marker, std::size_t cap) {
  std::shared_ptr<RunHandle> handle;
  if (id) {
    handle = registry.reserve(*id);
    if (!handle) return make_error(duplicate_run_id_message(*id));
  } else {
    handle = std::make_shared<RunHandle>();
  }
  struct Release {
    RunRegistry& registry;
    const std::optional<std::string>& id;
    std::shared_ptr<RunHandle>& handle;
    ~Release() {
      handle->detach();
      if (id) registry.release(*id, handle);
    }
  };

  SpawnOptions o = to_spawn_options(cmd);
  o.pipe_stdin = input.has_value();
  o.pipe_stdout = true;
  o.pipe_stderr = true;
  auto spawned = spawn_process(o);
  if (!spawned) {
    if (id) registry.release(*id, handle);
    return make_error(spawned.error());
  }
  std::unique_ptr<Child> child = std::move(spawned).value();
  Release release{registry, id, handle};  // detaches before the child goes away

  if (input && child->stdin_fd >= 0) {
    int fd = child->stdin_fd;
    child->stdin_fd = -1;
    std::thread(write_stdin, fd, *input).detach();
  }
  child->close_stdin();
  if (child->stdout_fd < 0) return make_error("sin stdout");
  if (child->stderr_fd < 0) return make_error("sin stderr");

  std::atomic<bool> abandon{false};
  // The readers count their ends and wake the poller, so that a process whose
  // output has closed is noticed without waiting for a whole interval.
  std::mutex wake_mu;
  std::condition_variable wake_cv;
  int readers_done = 0;
  auto reader_ended = [&] {
    std::lock_guard lk(wake_mu);
    ++readers_done;
    wake_cv.notify_all();
  };
  auto all_read = [&] {
    std::lock_guard lk(wake_mu);
    return readers_done == 2;
  };
  CappedRead out_read, err_read;
  int out_fd = std::exchange(child->stdout_fd, -1);
  int err_fd = std::exchange(child->stderr_fd, -1);
  std::thread out_thread([&] {
    out_read = read_capped(out_fd, cap, abandon);
    reader_ended();
  });
  std::thread err_thread([&] {
    err_read = read_capped(err_fd, kStderrCap, abandon);
    reader_ended();
  });
  auto join_readers = [&] {
    out_thread.join();
    err_thread.join();
  };

  handle->attach(child.get(), cmd.local);
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + limit;
  bool timed_out = false;
  auto kill_on_time = [&] {
    if (std::chrono::steady_clock::now() > deadline) {
      handle->kill();
      timed_out = true;
    }
  };

  // Sleeps one poll interval, or until both outputs have closed; right after
  // they close, the process is checked again at short steps for a while.
  std::optional<std::chrono::steady_clock::time_point> fast_until;
  auto nap = [&] {
    std::unique_lock lk(wake_mu);
    if (readers_done < 2) {
      wake_cv.wait_for(lk, kPollInterval, [&] { return readers_done == 2; });
      return;
    }
    lk.unlock();
    auto now = std::chrono::steady_clock::now();
    if (!fast_until) fast_until = now + kPollInterval;
    std::this_thread::sleep_for(now < *fast_until ? std::chrono::microseconds(50) : kPollInterval);
  };

  // Poll the direct child (without reaping it, so that its process group
  // stays reserved for the kill of anything it left running).
  for (;;) {
    int ended = child->poll_exited();
    if (ended < 0) {
      int e = errno;
      abandon = true;
      join_readers();
      return make_error(sys_text(e));
    }
    if (ended) break;
    kill_on_time();
    nap();
  }

  // The output is complete when both pipes close. Leftovers that hold them
  // open are killed (with the process group) once the limit passes, and
  // abandoned shortly after when they escaped the group.
  std::optional<std::chrono::steady_clock::time_point> abandon_at;
  while (!all_read()) {
    auto now = std::chrono::steady_clock::now();
    if (now > deadline) {
      handle->kill();
      timed_out = true;
    }
    // After a kill (time-out or by id), output still held open elsewhere (a
    // leftover outside the group, or an ssh master that took over the
    // client's descriptors) is abandoned after a grace period.
    if (timed_out || handle->kill_requested()) {
      if (!abandon_at) abandon_at = now + kAbandonGrace;
      if (now > *abandon_at) abandon = true;
    }
    std::unique_lock lk(wake_mu);
    wake_cv.wait_for(lk, kPollInterval, [&] { return readers_done == 2; });
  }
  join_readers();

  handle->detach();
  child->wait();  // reaps the direct child (already ended)
  RunOutput r;
  r.code = child->exit_code();
  r.timed_out = timed_out;
  r.truncated = out_read.overflow || err_read.overflow;
  r.out = finish_text(out_read.bytes, strip_marker, cap, r.truncated);
  r.err = finish_text(err_read.bytes, strip_marker, kStderrCap, r.truncated);
  return r;
}

Result<RunOutput> run_script(std::string_view folder, const std::optional<Remote>& remote, std::string_view script,
                             const std::optional<std::string>& input, std::chrono::nanoseconds limit,
                             std::size_t cap) {
  auto cmd = build_shell_command(folder, remote, script);
  if (!cmd) return make_error(cmd.error());
  RunRegistry private_registry;
  return run_process(private_registry, std::nullopt, *cmd, join_stdin(cmd->stdin_prefix, input), limit,
                     remote.has_value(), cap);
}

}  // namespace velto
