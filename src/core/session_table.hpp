#pragma once
// The live sessions of one kind (terminals, chats) by id, shared by their
// manager and the reader threads that stream each one's output. A session
// stays in the table until its reader has seen it end; the table counts the
// readers that have not reported their end yet, so that a shutdown can wait
// for every end to be reported.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace velto {

template <class Session>
class SessionTable {
 public:
  // Registers `session` under `id`, with its reader to come.
  void add(std::uint32_t id, Session session) {
    std::lock_guard lk(mu_);
    sessions_[id] = std::move(session);
    ++readers_;
  }
  // Takes back an `add` whose reader could not be started.
  void cancel(std::uint32_t id) {
    std::lock_guard lk(mu_);
    sessions_.erase(id);
    --readers_;
  }
  // The reader's part: the session has ended and leaves the table; then,
  // once its end has been reported, the reader is done.
  void remove(std::uint32_t id) {
    std::lock_guard lk(mu_);
    sessions_.erase(id);
  }
  void reader_done() {
    std::lock_guard lk(mu_);
    --readers_;
    emptied_.notify_all();
  }

  // Runs `f` on the live session `id` under the table's lock; false when
  // there is none.
  template <class F>
  bool with(std::uint32_t id, F&& f) {
    std::lock_guard lk(mu_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return false;
    f(it->second);
    return true;
  }
  // Runs `f(id, session)` on every live session under the table's lock.
  template <class F>
  void each(F&& f) {
    std::lock_guard lk(mu_);
    for (auto& [id, s] : sessions_) f(id, s);
  }
  std::size_t size() {
    std::lock_guard lk(mu_);
    return sessions_.size();
  }
  // Waits up to `limit` for the table to empty and every reader to be done.
  bool wait_empty(std::chrono::milliseconds limit) {
    std::unique_lock lk(mu_);
    return emptied_.wait_for(lk, limit, [&] { return sessions_.empty() && readers_ == 0; });
  }

 private:
  std::mutex mu_;
  std::unordered_map<std::uint32_t, Session> sessions_;
  std::size_t readers_ = 0;
  std::condition_variable emptied_;
};

}  // namespace velto
