#pragma once
// A channel that keeps every text message, for tests.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"

namespace velto::test {

class RecordingChannel : public Channel {
 public:
  explicit RecordingChannel(bool accept = true) : accept_(accept) {}

  bool send_bytes(std::string_view) override { return accept_; }
  bool send_text(std::string_view text) override {
    std::lock_guard lk(mu_);
    texts_.emplace_back(text);
    cv_.notify_all();
    return accept_;
  }

  std::vector<std::string> texts() {
    std::lock_guard lk(mu_);
    return texts_;
  }

  // Waits until a message equal to `text` has come; false on time-out.
  bool wait_for(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, timeout, [&] {
      for (const auto& t : texts_)
        if (t == text) return true;
      return false;
    });
  }

 private:
  bool accept_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> texts_;
};

}  // namespace velto::test
