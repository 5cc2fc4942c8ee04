#include "exec/script_runner.hpp"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "core/text.hpp"
#include "exec/login_path.hpp"
#include "ssh/remote_os.hpp"
#include "ssh/ssh_command.hpp"

namespace velto {
namespace {

// How long output that leftovers keep open is still read after a kill.
constexpr std::chrono::milliseconds kAbandonGrace{1000};

// Time limit of the ssh run that ends a stopped remote run's process group.
constexpr std::chrono::seconds kRemoteStopLimit{5};

// How long the ssh client of a stopped remote run is given to pass on what
// the run wrote before it ended, and to end on its own, before it is killed;
// and how long a stop waits for the wrapper to have told its pid.
constexpr std::chrono::milliseconds kRemoteStopGrace{1000};

// Twice `cap`, without overflow.
std::size_t twice(std::size_t cap) { return cap > SIZE_MAX / 2 ? SIZE_MAX : cap * 2; }

std::string finish_text(const std::string& bytes, bool strip_marker, std::size_t cap, bool& truncated) {
  std::string text = utf8_lossy(bytes);
  if (strip_marker) text = strip_begin_marker(text);
  Cut c = truncate_utf8(std::move(text), cap);
  truncated = truncated || c.cut;
  return std::move(c.text);
}

// Ends the remote process group `pid` of a stopped POSIX run (killing the
// local ssh client only closes the channel, and sshd leaves a command without
// a terminal running), and says whether it did. A run whose wrapper never
// told its pid needs none: its first write found the channel closed and ended it.
bool stop_remote_group(const Remote& remote, long pid) {
  SpawnOptions o;
  o.program = "ssh";
  o.args = ssh_args_posix_stop(remote, pid);
  auto r = run_probe(o, kRemoteStopLimit, {}, 1 << 16);
  return r && !r->timed_out && r->code == 0;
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
    cmd.args = ssh_args_posix(*remote, folder, posix_stoppable_script(script));
    cmd.stop_remote = *remote;
    cmd.framed_input = true;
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

RunHandle::RunHandle(bool wakeable) {
  if (wakeable) wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

void RunHandle::attach(Child* child, bool group, bool loop_stops) {
  std::lock_guard lk(mu_);
  child_ = child;
  group_ = group;
  loop_stops_ = loop_stops;
  if (kill_requested_ && child_ && !loop_stops_) end_child();
}

void RunHandle::end_child() {
  // A local run ends with all it started that is still below it; an ssh
  // client alone (what it started on the machine is ended there).
  if (group_) child_->kill_tree();
  else child_->kill(SIGKILL);
}

void RunHandle::detach() {
  std::lock_guard lk(mu_);
  child_ = nullptr;
}

void RunHandle::kill() {
  std::lock_guard lk(mu_);
  kill_requested_ = true;
  if (child_ && !loop_stops_) end_child();  // never signals a reaped child
  if (wake_) {
    std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
  }
}

void RunHandle::kill_now() {
  std::lock_guard lk(mu_);
  if (child_) end_child();
}

bool RunHandle::kill_requested() const {
  std::lock_guard lk(mu_);
  return kill_requested_;
}

std::shared_ptr<RunHandle> RunRegistry::reserve(const std::string& id) {
  std::lock_guard lk(mu_);
  auto [it, inserted] = runs_.try_emplace(id, nullptr);
  if (!inserted) return nullptr;
  it->second = std::make_shared<RunHandle>(true);
  return it->second;
}

void RunRegistry::release(const std::string& id, const std::shared_ptr<RunHandle>& handle) {
  std::lock_guard lk(mu_);
  auto it = runs_.find(id);
  if (it != runs_.end() && it->second == handle) runs_.erase(it);
  if (runs_.empty()) emptied_.notify_all();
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

void RunRegistry::kill_all(std::chrono::milliseconds limit) {
  std::unique_lock lk(mu_);
  for (auto& [id, handle] : runs_) handle->kill();
  emptied_.wait_for(lk, limit, [&] { return runs_.empty(); });
  // A remote run whose far end did not answer in time still has its ssh
  // client: it must not outlive the program.
  for (auto& [id, handle] : runs_) handle->kill_now();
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
  // A framed run's input pipe stays open until it ends: its far end's
  // watcher reads the end of it as the channel's end.
  const std::optional<std::string> sent = cmd.framed_input ? posix_framed_input(input.value_or(std::string()))
                                                           : input;
  o.pipe_stdin = sent.has_value();
  o.pipe_stdout = true;
  o.pipe_stderr = true;
  auto spawned = spawn_process(o);
  if (!spawned) {
    if (id) registry.release(*id, handle);
    return make_error(spawned.error());
  }
  std::unique_ptr<Child> child = std::move(spawned).value();
  Release release{registry, id, handle};  // detaches before the child goes away

  if (!sent) child->close_stdin();  // an unexpected input pipe
  if (child->stdout_fd < 0) return make_error("sin stdout");
  if (child->stderr_fd < 0) return make_error("sin stderr");

  // A POSIX remote run is stopped at its far end first, so that what it wrote
  // before still comes through the ssh client as a local run's does.
  const bool stops_remotely = cmd.stop_remote.has_value();
  handle->attach(child.get(), cmd.local, stops_remotely);
  CapturedOutput out(twice(cap)), err(twice(kStderrCap));
  ChildLoopLimits limits;
  limits.deadline = std::chrono::steady_clock::now() + limit;
  limits.abandon_grace = kAbandonGrace;
  limits.wake_fd = handle->wake_fd();
  limits.kill = [&] { handle->kill_now(); };
  limits.killed = [&] { return handle->kill_requested(); };
  limits.keep_input_open = cmd.framed_input;
  bool stop_tried = false;  // the far end was asked (its pid was told), whatever came of it
  bool stopped_remotely = false;
  if (stops_remotely) {
    limits.stop = [&] {
      auto pid = told_remote_pid(err.bytes);
      stop_tried = pid.has_value();
      return stopped_remotely = pid && stop_remote_group(*cmd.stop_remote, *pid);
    };
    limits.stop_grace = kRemoteStopGrace;
    // A stop asked right after the run began may come before the wrapper's pid
    // (and what the run wrote since) has come through a busy machine.
    limits.stop_ready = [&] { return told_remote_pid(err.bytes).has_value(); };
  }
  auto ended = run_child_loop(*child, sent ? std::string_view(*sent) : std::string_view(), out, err, limits);
  if (!ended) return make_error(ended.error());

  handle->detach();
  child->wait();  // reaps the direct child (already ended)
  const bool stopped = ended->timed_out || handle->kill_requested();
  if (stops_remotely && stopped && !stop_tried)
    if (auto pid = told_remote_pid(err.bytes)) stop_remote_group(*cmd.stop_remote, *pid);
  RunOutput r;
  r.code = stopped_remotely ? std::nullopt : child->exit_code();  // ssh reports the far end's kill as its own 255
  r.timed_out = ended->timed_out;
  r.truncated = out.overflow || err.overflow;
  r.began = strip_marker && (out.bytes.find(kBeginMarker) != std::string::npos ||
                             err.bytes.find(kBeginMarker) != std::string::npos);
  r.out = finish_text(out.bytes, strip_marker, cap, r.truncated);
  r.err = finish_text(err.bytes, strip_marker, kStderrCap, r.truncated);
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
