#pragma once
// The script runner: one script on this computer (/bin/sh -c with the login
// PATH) or on an ssh target (POSIX login shell or PowerShell), bounded in
// time and in output, optionally registered under a run id so that it can be
// killed.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/child_loop.hpp"
#include "core/fd.hpp"
#include "core/json_util.hpp"
#include "core/process.hpp"
#include "core/result.hpp"
#include "remote/remote.hpp"

namespace velto {

// Output read in chunks of this size; stderr cap.
inline constexpr std::size_t kReadChunk = kOutputChunk;
inline constexpr std::size_t kStderrCap = 262144;

// Callers' limits (time limit, stdout cap).
inline constexpr std::chrono::seconds kListDirsLimit{20};
inline constexpr std::size_t kListDirsCap = 262144;
inline constexpr std::chrono::seconds kTranscriptLimit{60};
inline constexpr std::size_t kTranscriptCap = 50331648;
inline constexpr std::size_t kProjectExecCap = 262144;
inline constexpr std::uint64_t kProjectExecDefaultMs = 120000;

// The process to start for a script, and the bytes to write to its standard
// input before the caller's own (the PowerShell header; empty otherwise).
struct ShellCommand {
  std::string program;                     // "/bin/sh" or "ssh"
  std::vector<std::string> args;           // argv[1..]
  std::optional<std::string> cwd;          // working folder (local runs only)
  std::vector<std::string> env_overrides;  // "K=V" set over our own environment
  std::string stdin_prefix;                // written first to standard input
  bool local = false;                      // runs on this computer (own process group)
  std::optional<Remote> stop_remote;       // a POSIX remote run: where its process group is ended when stopped
  bool framed_input = false;               // a POSIX remote run: its input framed, the pipe held open to its end
};

// The outcome of one finished run (declared field order = answer key order:
// stdout, stderr, code, truncated, timedOut).
struct RunOutput {
  std::string out;            // standard output (UTF-8, marker stripped for remote runs)
  std::string err;            // standard error (UTF-8, marker stripped for remote runs)
  std::optional<int> code;    // exit status 0..255; nullopt when a signal ended it
  bool truncated = false;     // some output was dropped or cut
  bool timed_out = false;     // the time limit was passed and the kill sent
  bool began = false;         // a remote run reached its script (the begin marker came); not in the answer
};

// {"stdout":..,"stderr":..,"code":..,"truncated":..,"timedOut":..} in that order.
ojson run_output_json(const RunOutput& r);
// The JSON value of an optional exit code: integer, or null.
ojson exit_code_json(std::optional<int> code);
// Sets member "code" of `object` to exit_code_json(code).
void serialize_exit_code_field(ojson& object, std::optional<int> code);

// A time limit in milliseconds as a duration; huge values are clamped (never
// overflow): at most kMaxTimeLimit.
inline constexpr std::chrono::hours kMaxTimeLimit{24 * 365 * 100};
std::chrono::nanoseconds time_limit_from_ms(std::uint64_t ms);

// The process of one run: local "/bin/sh" "-c" script in `folder` (unchanged,
// no tilde expansion) with PATH = login_path(); remote: detect_remote_os, then
// ssh with the POSIX wrapper (stoppable marked script) or the PowerShell launcher and
// its stdin header. Errors: the OS detection's text, or the target refusal.
Result<ShellCommand> build_shell_command(std::string_view folder, const std::optional<Remote>& remote,
                                         std::string_view script);
// The description spawn_process needs for `cmd` (pipes are set by the runner).
SpawnOptions to_spawn_options(const ShellCommand& cmd);

// The input alone when `prefix` is empty (absent stays absent), the prefix
// alone when there is no input, else prefix + input.
std::optional<std::string> join_stdin(const std::string& prefix, const std::optional<std::string>& input);

// `text` cut to at most `cap` bytes at a character boundary, and whether cut.
struct Cut {
  std::string text;
  bool cut = false;
};
Cut truncate_utf8(std::string text, std::size_t cap);

// The shared handle of one run: guarded by its own lock, taken around one
// kill or one attach/detach. The child itself serialises reaping and
// signalling, so a reaped process is never signalled. A handle that other
// threads can reach (one registered under a run id) also wakes the run's
// loop through its wake descriptor when it is killed.
class RunHandle {
 public:
  explicit RunHandle(bool wakeable = false);
  // Attaches the started process (its group too for local runs); a kill asked
  // before this is carried out at once. With `loop_stops`, kill() only wakes
  // the run's loop, which ends the run itself (a remote run at its far end first).
  void attach(Child* child, bool group, bool loop_stops = false);
  // Detaches the process before it is destroyed.
  void detach();
  // Ends the run unless its process has been reaped (or its loop stops it):
  // a local run with every process still below it, a remote one's ssh
  // client; remembered and carried out at attach when no process is attached yet.
  void kill();
  // Ends the attached process now (as kill() does), unless it has been reaped.
  void kill_now();
  // Whether kill() was called.
  bool kill_requested() const;
  // Readable (non-blocking eventfd) once kill() has been called; -1 when none could be made.
  int wake_fd() const { return wake_.get(); }

 private:
  void end_child();  // under mu_, with a child attached
  Fd wake_;
  mutable std::mutex mu_;
  Child* child_ = nullptr;
  bool group_ = false;
  bool loop_stops_ = false;
  bool kill_requested_ = false;
};

// Run id -> handle of the run in progress. Lock order: registry, then handle.
class RunRegistry {
 public:
  // Reserves `id` for a new run; nullptr when a run in progress holds it.
  std::shared_ptr<RunHandle> reserve(const std::string& id);
  // Removes `id` when it still maps to `handle`.
  void release(const std::string& id, const std::shared_ptr<RunHandle>& handle);
  // Kills the run registered under `id`, if any and not yet reaped.
  void kill(const std::string& id);
  bool holds(const std::string& id) const;
  // Kills every run in progress and waits (at most `limit`) until each has
  // ended, remote process groups included (used when the program ends); the
  // processes of runs still in progress then are killed at once.
  void kill_all(std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

 private:
  mutable std::mutex mu_;
  std::condition_variable emptied_;
  std::map<std::string, std::shared_ptr<RunHandle>> runs_;
};

// The managed state of project runs: one registry, living until the process ends.
struct ExecManager {
  std::shared_ptr<RunRegistry> registry = std::make_shared<RunRegistry>();
};
// The process-wide ExecManager (made on first use, never destroyed).
ExecManager& exec_manager();

// The text of a refused duplicate run id.
std::string duplicate_run_id_message(const std::string& id);

// Runs `cmd` to its end in one event loop on the calling thread (the child's
// process descriptor, both outputs, its input and the handle's wake
// descriptor). Input bytes (even empty) go through a pipe; absent input is the
// null device; a framed run gets its framed input, and the pipe stays open
// until it ends. Each output keeps at most twice its cap (stdout `cap`, stderr
// kStderrCap) while it is read. Past `limit` the process is ended and
// `timed_out` set: a local run with everything still below it (its group and
// what left it). The direct child is reaped only after its output has closed;
// output still held open by leftovers after a kill is abandoned a second
// later. A POSIX remote run that is killed or times out has its remote tree
// ended first (from the pid its wrapper told, through the shared connection),
// so that what it wrote before still arrives; its ssh client is killed when
// it has not ended a second after, or at once when the far end could not be
// stopped (when its pid had not been told yet, the group is ended once the
// client has). Its
// code is then null. With `id`, the
// run is registered for kill_run and released at every end; an id held by a run in progress is refused. `strip_marker` drops the
// text up to the first begin marker (and one "\n") on both streams. Errors:
// start failure (system text), a failed wait, a duplicate id.
Result<RunOutput> run_process(RunRegistry& registry, const std::optional<std::string>& id, const ShellCommand& cmd,
                              const std::optional<std::string>& input, std::chrono::nanoseconds limit,
                              bool strip_marker, std::size_t cap);

// build_shell_command + join_stdin + run_process with a private registry, no
// run id, and marker stripping exactly when `remote` is given.
Result<RunOutput> run_script(std::string_view folder, const std::optional<Remote>& remote, std::string_view script,
                             const std::optional<std::string>& input, std::chrono::nanoseconds limit,
                             std::size_t cap);

// Kills the run registered under `id` in `registry` (nothing when none).
void kill_run(RunRegistry& registry, const std::string& id);

}  // namespace velto
