#pragma once
// The single door from the page into the core: named commands, their
// argument readers with the exact rejection texts, channels and answers.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json_util.hpp"
#include "core/result.hpp"
#include "core/secret.hpp"
#include "remote/remote.hpp"

namespace velto {

// A per-call stream to one page callback. Sends keep their order; a send
// returns false once the page can no longer be reached (the end of the stream).
class Channel {
 public:
  virtual ~Channel() = default;
  virtual bool send_bytes(std::string_view bytes) = 0;
  // One JSON string message (`text` is taken as UTF-8, invalid bytes replaced).
  virtual bool send_text(std::string_view text) = 0;
};
using ChannelPtr = std::shared_ptr<Channel>;

// The messages that carry one channel text to the page: a long text in parts
// of at most `part` bytes, {"channel":K,"part":"..."} each, which the page
// joins, before its last, {"channel":K,"text":"..."}; a short text is that one
// message. The page's engine reads each message in one task.
inline constexpr std::size_t kChannelTextPart = 128 << 10;
std::vector<std::string> channel_text_messages(std::uint32_t channel, std::string_view text,
                                               std::size_t part = kChannelTextPart);

// What the page side gives the core: channels, application events and the
// data folder. Implemented by the desktop shell and by the test harness.
class AppHost {
 public:
  virtual ~AppHost() = default;
  // Binds page callback `id`; never fails (a dead page makes sends fail).
  virtual ChannelPtr channel(std::uint32_t id) = 0;
  // Emits `name` with `payload` to every listener; failures are ignored.
  virtual void emit(const std::string& name, const json& payload) = 0;
  // The per-user application data folder.
  virtual Result<std::filesystem::path> data_folder();
};

// The arguments of one call: a parsed JSON value, or a raw byte body.
struct CallPayload {
  json value = json::object();
  bool bytes = false;
  // The "secret" argument when it was taken out of the call's text before
  // parsing (commands/call_secret.hpp); `value` then holds "" in its place.
  std::shared_ptr<const Secret> secret;
};

// One answer: `ok` with `json` the answer's JSON text, or a failure with the
// message in `json` (plain text, to be sent as a JSON string).
struct Answer {
  bool ok = true;
  std::string json;
};
Answer answer_null();
Answer answer_json(const nlohmann::json& value);     // generic: keys sorted
Answer answer_record(const ojson& record);           // declared key order
Answer answer_text(std::string_view text);
Answer answer_number(std::uint64_t n);
Answer answer_raw(std::string json_text);            // JSON the command wrote itself
Answer answer_error(std::string message);
template <class T>
Answer answer_error(const Result<T>& r) { return answer_error(r.error()); }
// null on success, else the failure's message.
Answer answer_status(const Status& s);

// Answers one call, exactly once, maybe from another thread.
using Reply = std::function<void(Answer)>;

// Thrown by the readers below; the dispatcher turns it into the answer.
struct ArgError {
  std::string message;  // the whole answer text
};

// Reads a command's arguments by key, in the order the command calls it; the
// first failure throws ArgError with the exact rejection text.
class ArgReader {
 public:
  // `reply` is the call's reply, for a handler that answers later.
  ArgReader(std::string command, const CallPayload& payload, AppHost& host, Reply* reply = nullptr);

  const std::string& command() const { return command_; }
  const CallPayload& payload() const { return payload_; }
  AppHost& host() { return host_; }

  // For a command that answers after its handler returns (a dialog, once it
  // is closed): the call's reply, which the taker must call exactly once;
  // whatever the handler returns or throws afterwards is dropped, so it is
  // taken last. Throws when there is none (or it was taken).
  Reply take_reply();
  bool reply_taken() const { return taken_; }

  std::string text(const char* key);
  std::optional<std::string> opt_text(const char* key);
  // The optional text argument "secret", in a buffer of its own; null when
  // absent or null.
  std::shared_ptr<const Secret> opt_secret();
  std::uint16_t u16(const char* key);
  std::uint32_t u32(const char* key);
  std::uint64_t u64(const char* key);
  std::uint64_t usize(const char* key);
  std::optional<std::uint64_t> opt_u64(const char* key);
  std::vector<std::string> text_list(const char* key);
  std::optional<std::vector<std::string>> opt_text_list(const char* key);
  json value(const char* key);                         // any JSON value, null included
  ChannelPtr channel(const char* key);
  Remote remote(const char* key = "remote");           // required
  std::optional<Remote> opt_remote(const char* key = "remote");
  // A record read by its own reader; the reader's error is the reason.
  template <class T>
  T record(const char* key, const std::function<Result<T>(const json&)>& reader) {
    const json& v = required(key);
    auto r = reader(v);
    if (!r) fail(key, r.error());
    return std::move(r).value();
  }

  // The raw value of `key` when given (not absent, not null), else nullptr.
  const json* find(const char* key);
  [[noreturn]] void fail(const char* key, const std::string& reason);

 private:
  const json& required(const char* key);
  std::uint64_t unsigned_of(const char* key, const json& v, std::uint64_t max, const char* type);

  std::string command_;
  const CallPayload& payload_;
  AppHost& host_;
  Reply* reply_;
  bool taken_ = false;
};

using Handler = std::function<Answer(ArgReader&)>;

// The table of commands. Commands marked slow run on the worker pool; the
// others run on the calling thread before dispatch() returns.
class Dispatcher {
 public:
  Dispatcher();
  ~Dispatcher();

  void add(std::string name, bool slow, Handler handler);
  bool has(const std::string& name) const;

  // Handles `name`: returns false (and never calls `reply`) for an unknown
  // name; otherwise `reply` is called exactly once, maybe from another thread.
  bool dispatch(const std::string& name, CallPayload payload, AppHost& host, Reply reply);

  // Hooks that end every live session (used when a harness or app ends).
  void add_shutdown(std::function<void()> hook);
  void shutdown();
  // Waits for every slow command under way.
  void drain();

 private:
  struct Entry {
    bool slow;
    Handler handler;
  };
  std::unordered_map<std::string, Entry> table_;
  std::vector<std::function<void()>> shutdown_hooks_;
  struct Pool;
  std::unique_ptr<Pool> pool_;
};

// Runs `handler` with a reader over `payload` and answers through `reply`
// (unless the handler took it), turning argument failures and any exception
// into the one error answer.
void run_handler(const Handler& handler, const std::string& name, const CallPayload& payload, AppHost& host,
                 Reply reply);

// "Command {} not found".
std::string command_not_found(const std::string& name);

// Registers every command of every built module.
void register_all_commands(Dispatcher& d);

}  // namespace velto
