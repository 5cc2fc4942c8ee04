/*
 * Keeps a table of live terminals and runs one detached reader thread for each. Spawning starts
 * the program, enters it in the table and launches the thread, which streams output to a channel,
 * waits for the program, removes the entry and emits the exit event. Write, resize and kill find
 * the terminal by id. Killing just sends a signal; the entry stays until the reader thread sees
 * the end. The table is shared between manager and threads, so a thread does not depend on the
 * manager object.
 */
#include "pty/pty_manager.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/text.hpp"
#include "host/host_facts.hpp"

namespace velto {
namespace {

constexpr std::size_t kChunk = 8192;

// Reads the terminal's output until it ends, then reaps the program, removes
// the session and emits "pty-exit".
void pump_pty_output(int reader, std::shared_ptr<PtyChild> child, ChannelPtr on_data, AppHost* host,
                     std::shared_ptr<PtyManager::Sessions> sessions, std::uint32_t id) {
  char buf[kChunk];
  for (;;) {
    ssize_t n = ::read(reader, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of output, or EIO once every slave side has closed
    // A channel that refuses data ends the streaming too; the thread then still waits for the
    // program to end.
    if (!on_data->send_bytes(std::string_view(buf, static_cast<std::size_t>(n)))) break;
  }
  ::close(reader);
  std::optional<std::uint32_t> code = child->wait();
  // The entry goes before the event is sent, so whoever handles "pty-exit" no longer finds the id
  // in the table.
  sessions->remove(id);
  // The code is null when waiting for the program failed.
  json payload = {{"id", id}, {"code", code ? json(*code) : json(nullptr)}};
  try {
    // An exception leaving a detached thread would end the whole process, and it would skip
    // reader_done below.
    host->emit("pty-exit", payload);
  } catch (...) {
  }
  sessions->reader_done();
}

}  // namespace

PtyCommand terminal_command(const PtySpawnRequest& r) {
  PtyCommand c;
  // An empty shell counts as not given. An args list that is given replaces "-l" even when it is
  // empty.
  c.program = r.shell && !r.shell->empty() ? *r.shell : default_shell();
  c.args = r.args ? *r.args : std::vector<std::string>{"-l"};
  // Without a usable cwd the home folder is taken; if HOME is unset or not valid UTF-8, the folder
  // is inherited.
  if (r.cwd && !r.cwd->empty()) {
    c.cwd = *r.cwd;
  } else if (const char* home = std::getenv("HOME"); home && is_valid_utf8(home)) {
    c.cwd = std::string(home);
  }
  c.env_overrides = {"TERM=xterm-256color", "COLORTERM=truecolor", "TERM_PROGRAM=Velto"};
  return c;
}

PtyManager::PtyManager() : sessions_(std::make_shared<Sessions>()) {}

PtyManager& PtyManager::instance() {
  static PtyManager* manager = new PtyManager();
  return *manager;
}

// The reader thread keeps a plain pointer to `host`, so the host must outlive the terminals
// started with it.
Result<std::uint32_t> PtyManager::spawn(AppHost& host, const PtySpawnRequest& request, ChannelPtr on_data) {
  auto started = pty_start(request.rows, request.cols, terminal_command(request));
  if (!started) return make_error(started.error());
  auto& [master, child] = started.value();
  // Anything that fails from here on ends the program again and reaps it.
  auto abandon = [&child = child](std::string message) -> Result<std::uint32_t> {
    // SIGKILL cannot be ignored, so the wait that follows does not depend on the program's
    // cooperation.
    child->signal(SIGKILL);
    child->wait();
    return make_error(std::move(message));
  };
  auto reader = master->clone_reader();
  if (!reader) return abandon(reader.error());
  // The command goes in as if typed: "ls" is sent as "ls" and a line feed, and waits in the
  // terminal until the shell reads it.
  if (request.command && !is_blank(*request.command)) {
    if (auto s = master->write(*request.command + "\n"); !s) {
      ::close(reader.value());
      return abandon(s.error());
    }
  }
  std::uint32_t id = ids_.next();
  // Added before the thread starts, since a program that ends at once would otherwise be removed
  // before it was entered and leave a dead entry behind.
  sessions_->add(id, PtySession{static_cast<std::uint32_t>(child->pid()), master, child});
  try {
    std::thread(pump_pty_output, reader.value(), child, std::move(on_data), &host, sessions_, id).detach();
  } catch (const std::exception& e) {
    // No thread exists to remove the entry or close the reader, so both are undone here.
    sessions_->cancel(id);
    ::close(reader.value());
    return abandon(e.what());
  }
  return id;
}

Status PtyManager::write(std::uint32_t id, std::string_view data) {
  // The shared pointer keeps the terminal open during the write even if the session is removed
  // meanwhile.
  std::shared_ptr<PtyMaster> master;
  if (!sessions_->with(id, [&](PtySession& s) { master = s.master; })) return make_error("session not found");
  // Written outside the table's lock, so that a program that does not read
  // its input holds up only its own terminal.
  return master->write(data);
}

Status PtyManager::resize(std::uint32_t id, std::uint16_t cols, std::uint16_t rows) {
  Status done;
  // This interface takes columns first, the device takes rows first; the swap happens here.
  if (!sessions_->with(id, [&](PtySession& s) { done = s.master->resize(rows, cols); }))
    return make_error("session not found");
  return done;
}

Status PtyManager::kill(std::uint32_t id) {
  Status done;
  sessions_->with(id, [&](PtySession& s) {
    if (s.pid) done = s.killer->signal(SIGHUP);
  });
  return done;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> PtyManager::terminal_pids() {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  sessions_->each([&](std::uint32_t id, PtySession& s) {
    if (s.pid) out.emplace_back(id, *s.pid);
  });
  return out;
}

std::size_t PtyManager::live_count() { return sessions_->size(); }

void PtyManager::end_all() {
  auto signal_all = [&](int sig, bool group) {
    sessions_->each([&](std::uint32_t, PtySession& s) { group ? s.killer->signal_group(sig) : s.killer->signal(sig); });
  };
  // Two rounds of at most 1.5 seconds each, so shutdown waits about 3 seconds at worst. Signal
  // errors are ignored, as a program may end between the listing and the signal.
  signal_all(SIGHUP, false);
  if (sessions_->wait_empty(std::chrono::milliseconds(1500))) return;
  // What ignores the hang-up goes with its whole process group.
  signal_all(SIGKILL, true);
  sessions_->wait_empty(std::chrono::milliseconds(1500));
}

}  // namespace velto
