#pragma once
// The live terminals: each one a program on its own pseudo-terminal, with a
// reader thread that streams its output and reports its end ("pty-exit").
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/dispatcher.hpp"
#include "core/id_counter.hpp"
#include "core/result.hpp"
#include "core/session_table.hpp"
#include "pty/pty_device.hpp"

namespace velto {

// What pty_spawn is asked for.
struct PtySpawnRequest {
  std::optional<std::string> cwd;
  std::optional<std::string> shell;
  std::optional<std::string> command;                 // first command line, written after the start
  std::optional<std::vector<std::string>> args;
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
};

// The program, arguments, folder and environment of a new terminal.
PtyCommand terminal_command(const PtySpawnRequest& request);

// One live terminal.
struct PtySession {
  std::optional<std::uint32_t> pid;       // the program's process id, when known
  std::shared_ptr<PtyMaster> master;      // resize and input
  std::shared_ptr<PtyChild> killer;       // hang-up signal
};

class PtyManager {
 public:
  PtyManager();
  // The process-wide manager; never destroyed.
  static PtyManager& instance();

  // Starts a terminal whose output goes to `on_data`; answers its id.
  Result<std::uint32_t> spawn(AppHost& host, const PtySpawnRequest& request, ChannelPtr on_data);
  // "session not found" for an id that names no live terminal.
  Status write(std::uint32_t id, std::string_view data);
  Status resize(std::uint32_t id, std::uint16_t cols, std::uint16_t rows);
  // SIGHUP to the terminal's program; an unknown id does nothing.
  Status kill(std::uint32_t id);
  // (terminal id, program pid) of every terminal whose pid is known.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> terminal_pids();
  std::size_t live_count();
  // Hangs up every terminal, then kills the process groups of what is left;
  // waits a bounded time for their reader threads to report the ends.
  void end_all();

  using Sessions = SessionTable<PtySession>;

 private:
  std::shared_ptr<Sessions> sessions_;
  IdCounter ids_;
};

}  // namespace velto
