#pragma once
// The live agent chats: an agent process whose input, output and error
// belong to the chat; its output lines go to the page one by one, and its end
// is reported as "chat-exit" with the start of its error output.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "core/id_counter.hpp"
#include "core/process.hpp"
#include "core/result.hpp"
#include "core/session_table.hpp"
#include "exec/script_runner.hpp"

namespace velto {

// Error output is read in pieces of this size, kept while shorter than the limit.
inline constexpr std::size_t kStderrPiece = 4096;
inline constexpr std::size_t kStderrKeep = 16384;

// The write end of an agent's standard input; writes are serialised.
class AgentInput {
 public:
  explicit AgentInput(int fd) : fd_(fd) {}
  AgentInput(const AgentInput&) = delete;
  AgentInput& operator=(const AgentInput&) = delete;
  ~AgentInput();
  // Writes every byte; the system's error text on failure.
  Status write(std::string_view data);

 private:
  int fd_;
  std::mutex mu_;
};

// One running agent.
struct ChatSession {
  std::shared_ptr<Child> child;
  std::shared_ptr<AgentInput> input;  // closed when the last holder lets go
  bool group = false;                 // the agent leads its own process group
};

class ChatManager {
 public:
  ChatManager();
  // The process-wide manager; never destroyed.
  static ChatManager& instance();

  // Starts `cmd`, writes its input header, registers the chat and starts its
  // two reader threads; answers the id. A start that fails after the process
  // was started kills and reaps it.
  Result<std::uint32_t> start(AppHost& host, const ShellCommand& cmd, ChannelPtr on_event);
  // Writes `line` without its trailing white space, plus "\n".
  Status send(std::uint32_t id, std::string_view line);
  // SIGKILL to the agent unless it has ended; an unknown id does nothing.
  void stop(std::uint32_t id);
  std::size_t live_count();
  // Stops every chat and waits a bounded time for their ends to be reported.
  void end_all();

  using Sessions = SessionTable<ChatSession>;

 private:
  std::shared_ptr<Sessions> sessions_;
  IdCounter ids_;
};

}  // namespace velto
