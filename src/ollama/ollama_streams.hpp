#pragma once
// Streamed chats with the local model server: each runs on its own thread and
// forwards the server's response lines to a channel until the end or a cancel.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "commands/dispatcher.hpp"
#include "core/id_counter.hpp"
#include "core/json_util.hpp"
#include "ollama/http_client.hpp"
#include "ollama/ollama_api.hpp"

namespace velto {

inline constexpr const char* kStreamErrorMark = "__VELTO_ERROR__";
inline constexpr const char* kStreamEndMark = "__VELTO_END__";

// The cancel flag of one stream; raising it also ends the transfer under way.
using CancelFlag = StopSignal;

// The live streams: id -> cancel flag, guarded by its mutex.
struct StreamMap {
  std::mutex mu;
  std::unordered_map<std::uint32_t, std::shared_ptr<CancelFlag>> flags;

  void remove(std::uint32_t id);
};

// The body of a stream's thread: POSTs `body` to {base}/api/chat and sends
// each non-blank response line, then an error line and/or the end line.
void stream_ollama_chat(HttpClient& http, const std::string& base, const json& body,
                        const std::shared_ptr<CancelFlag>& flag, const ChannelPtr& channel, StreamMap& streams,
                        std::uint32_t id, const OllamaLimits& limits = {});

class OllamaStreams {
 public:
  explicit OllamaStreams(HttpClient& http = default_http_client(), OllamaLimits limits = {});

  // Registers a new stream for `base` (already normalized), starts its thread
  // and gives its id.
  std::uint32_t start(const std::string& base, json body, ChannelPtr channel);
  // Removes the stream and raises its flag; an unknown id changes nothing.
  void cancel(std::uint32_t id);
  // Cancels every live stream.
  void cancel_all();
  // Streams still registered.
  std::size_t size() const;

 private:
  HttpClient& http_;
  OllamaLimits limits_;
  std::shared_ptr<StreamMap> map_;
  IdCounter ids_;
};

// The process-wide streams of the commands.
OllamaStreams& ollama_streams();

}  // namespace velto
