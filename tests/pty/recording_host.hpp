/*
 * Senders append to per-channel logs and an event list under one mutex, then wake whoever is
 * waiting. Tests read copies under the same mutex, or block in `wait_until`, on which the waits
 * for bytes and events are built. The logs only grow, so a wait also succeeds for something that
 * arrived before it began. Channels hold a plain pointer to the host, which must therefore outlive
 * them.
 */
#pragma once
// An AppHost for tests: records every channel message and event, and lets a
// test wait for them.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"

namespace velto::testing {

class RecordingHost : public AppHost {
 public:
  struct Event {
    std::string name;
    json payload;
  };

  ChannelPtr channel(std::uint32_t id) override { return std::make_shared<Recorder>(this, id); }
  void emit(const std::string& name, const json& payload) override {
    std::lock_guard lk(mu_);
    events_.push_back({name, payload});
    cv_.notify_all();
  }
  Result<std::filesystem::path> data_folder() override {
    if (data_dir.empty()) return make_error("no data folder");
    return data_dir;
  }

  // All bytes sent on channel `id` so far.
  std::string bytes(std::uint32_t id) {
    std::lock_guard lk(mu_);
    // The lookup creates an empty entry for an unknown channel, so a silent channel reads as "".
    return bytes_[id];
  }
  std::vector<std::size_t> chunk_sizes(std::uint32_t id) {
    std::lock_guard lk(mu_);
    return chunks_[id];
  }
  std::vector<std::string> texts(std::uint32_t id) {
    std::lock_guard lk(mu_);
    return texts_[id];
  }
  std::vector<Event> events() {
    std::lock_guard lk(mu_);
    return events_;
  }
  // Waits until `pred` holds (checked under the lock); false on time-out.
  bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lk(mu_);
    // The predicate is tested before the first sleep and after each wake-up, with `mu_` held. It
    // must read the members directly: calling `bytes` or `events` from it would lock the same
    // mutex twice.
    return cv_.wait_for(lk, limit, pred);
  }
  bool wait_bytes(std::uint32_t id, const std::string& needle,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    // Searches the whole log and not the latest chunk, so a text split over two sends is still
    // found.
    return wait_until([&] { return bytes_[id].find(needle) != std::string::npos; }, limit);
  }
  // The payload of the event `name` whose "id" is `id`, once it arrives.
  std::optional<json> wait_event(const std::string& name, std::uint32_t id,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::optional<json> found;
    wait_until(
        [&] {
          // The loop does not stop at a match, so the latest matching event wins. A payload
          // without "id" counts as id 0.
          for (const auto& e : events_)
            if (e.name == name && e.payload.value("id", 0u) == id) found = e.payload;
          return found.has_value();
        },
        limit);
    return found;
  }

  std::filesystem::path data_dir;
  bool channels_alive = true;

 private:
  class Recorder : public Channel {
   public:
    Recorder(RecordingHost* host, std::uint32_t id) : host_(host), id_(id) {}
    bool send_bytes(std::string_view b) override {
      std::lock_guard lk(host_->mu_);
      host_->bytes_[id_].append(b);
      // Keeps the boundaries between sends, which the joined text in `bytes_` loses.
      host_->chunks_[id_].push_back(b.size());
      host_->cv_.notify_all();
      return host_->channels_alive;
    }
    bool send_text(std::string_view t) override {
      std::lock_guard lk(host_->mu_);
      host_->texts_[id_].emplace_back(t);
      host_->cv_.notify_all();
      return host_->channels_alive;
    }

   private:
    RecordingHost* host_;
    std::uint32_t id_;
  };

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::uint32_t, std::string> bytes_;
  std::map<std::uint32_t, std::vector<std::size_t>> chunks_;
  std::map<std::uint32_t, std::vector<std::string>> texts_;
  std::vector<Event> events_;
};

}  // namespace velto::testing
