/*
 * Runs each chat on a detached thread that posts the request, cuts the response into lines and
 * forwards them to a channel. Threads and owner share a map from id to cancel flag: start adds the
 * entry, a cancel takes it out and raises the flag, and the thread removes what is left when it
 * ends. Removing an entry twice is harmless, so either side may come first.
 */
#include "ollama/ollama_streams.hpp"

#include <optional>
#include <thread>
#include <vector>

#include "core/text.hpp"
#include "ollama/line_splitter.hpp"

namespace velto {

namespace {

// Fast paths for the common all-ASCII line; the Unicode checks otherwise.
bool valid_line(std::string_view line) {
  // The OR of all bytes keeps the top bit if one byte had it: "é" is 0xC3 0xA9 and gives 0xEB, so
  // that line takes the full check.
  unsigned char bits = 0;
  for (char c : line) bits |= static_cast<unsigned char>(c);
  return bits < 0x80 || is_valid_utf8(line);
}

bool blank_line(std::string_view line) {
  if (line.empty()) return true;
  const auto first = static_cast<unsigned char>(line.front());
  // A JSON line opening with "{" (0x7B) is settled here by its first byte.
  if (first < 0x80 && first != ' ' && (first < 0x09 || first > 0x0d)) return false;  // not white space
  return is_blank(line);
}

}  // namespace

void StreamMap::remove(std::uint32_t id) {
  std::lock_guard lk(mu);
  flags.erase(id);
}

void stream_ollama_chat(HttpClient& http, const std::string& base, const json& body,
                        const std::shared_ptr<CancelFlag>& flag, const ChannelPtr& channel, StreamMap& streams,
                        std::uint32_t id, const OllamaLimits& limits) {
  HttpRequest req;
  req.method = "POST";
  req.url = base + "/api/chat";
  req.json_body = dump(body);
  req.connect_timeout = limits.connect;
  req.read_timeout = limits.chat_read;

  std::optional<std::string> error;  // the read error to report
  LineSplitter lines(limits.max_line);
  auto on_line = [&](std::string_view line) -> bool {
    if (flag->raised()) return false;
    if (!valid_line(line)) {
      error = "stream did not contain valid UTF-8";
      return false;
    }
    if (blank_line(line)) return true;
    return channel->send_text(line);
  };
  auto sink = [&](std::string_view piece) -> bool {
    if (lines.feed(piece, on_line)) return true;
    // Feeding also stops on a cancel, bad UTF-8 or a channel that refuses a line; only the
    // overflow still needs its error text here.
    if (lines.overflowed() && !flag->raised())
      error = "response line longer than " + std::to_string(limits.max_line) + " bytes";
    return false;
  };

  HttpOutcome out = http.send(req, sink, flag.get());
  if (out.end == HttpEnd::failed) {
    // An error answer is reported even when cancelled meanwhile; a transport
    // failure after a cancel is the cancel's own doing.
    if (out.failure.status >= 400 || !flag->raised()) error = ollama_error_text(out.failure);
  } else if (out.end == HttpEnd::complete) {
    // A last line without a line feed is still in the splitter. It is sent only after a complete
    // response, so a failed one leaves no half line.
    if (auto last = lines.finish()) on_line(*last);
  }
  // The error line must come before the end mark. A cancelled stream gets no end mark.
  if (error) channel->send_text(std::string(kStreamErrorMark) + *error);
  if (!flag->raised()) channel->send_text(kStreamEndMark);
  streams.remove(id);
}

OllamaStreams::OllamaStreams(HttpClient& http, OllamaLimits limits)
    : http_(http), limits_(limits), map_(std::make_shared<StreamMap>()) {}

std::uint32_t OllamaStreams::start(const std::string& base, json body, ChannelPtr channel) {
  const std::uint32_t id = ids_.next();
  auto flag = std::make_shared<CancelFlag>();
  {
    // Registered before the thread exists; otherwise a quick stream could remove its id first and
    // leave a dead entry behind.
    std::lock_guard lk(map_->mu);
    map_->flags.emplace(id, flag);
  }
  try {
    // The thread holds its own share of the map, but the client only by reference, so the client
    // must outlive it.
    std::thread([&http = http_, limits = limits_, map = map_, base, body = std::move(body), flag,
                 channel = std::move(channel), id] {
      try {
        stream_ollama_chat(http, base, body, flag, channel, *map, id, limits);
      } catch (...) {
        // An exception that left the thread's function would end the process.
        map->remove(id);
      }
    }).detach();
  } catch (...) {
    map_->remove(id);
    throw;
  }
  return id;
}

void OllamaStreams::cancel(std::uint32_t id) {
  std::shared_ptr<CancelFlag> flag;
  {
    std::lock_guard lk(map_->mu);
    auto it = map_->flags.find(id);
    if (it == map_->flags.end()) return;
    flag = std::move(it->second);
    map_->flags.erase(it);
  }
  // Raised after the lock is released, so whatever the flag sets off never runs under the map's
  // mutex.
  flag->raise();
}

void OllamaStreams::cancel_all() {
  std::vector<std::shared_ptr<CancelFlag>> all;
  {
    std::lock_guard lk(map_->mu);
    for (auto& [id, flag] : map_->flags) all.push_back(flag);
    map_->flags.clear();
  }
  for (auto& f : all) f->raise();
}

std::size_t OllamaStreams::size() const {
  std::lock_guard lk(map_->mu);
  return map_->flags.size();
}

OllamaStreams& ollama_streams() {
  // Never deleted, so it stays valid while static objects are destroyed at exit.
  static auto* streams = new OllamaStreams();
  return *streams;
}

}  // namespace velto
