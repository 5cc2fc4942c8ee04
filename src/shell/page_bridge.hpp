#pragma once
// The command bridge between the page and the core. The page posts each call
// as one JSON text to the "velto" script message handler; the calls run in
// arrival order on one command thread (slow commands move on to the
// dispatcher's pool), and every answer, channel message and event goes back
// through the GTK main loop as window.__veltoReceive(obj).
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatcher.hpp"

namespace velto {

class PageBridge : public AppHost {
 public:
  // Serves a granted shell command that needs the window; called on the
  // command thread, it must answer through `reply` exactly once.
  using WindowService = std::function<void(const std::string& cmd, CallPayload payload,
                                           std::function<void(Answer)> reply)>;

  PageBridge(Dispatcher& dispatcher, WebKitWebView* view, WindowService window_service);
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Main thread: one message posted by the page.
  void receive(std::string message);
  // Main thread: a new document replaced the page; whatever was still on its
  // way to the earlier one is dropped.
  void new_document();
  std::uint64_t generation() const { return generation_.load(); }

  ChannelPtr channel(std::uint32_t id) override;
  void emit(const std::string& name, const json& payload) override;

  // Any thread: queues one object for the page of generation `gen` (0: the
  // page shown at delivery). `internal` objects answer the shell's own
  // page glue (negative call ids) instead of the page's client.
  void deliver(std::uint64_t gen, std::string object, bool internal = false);

 private:
  struct Incoming {
    std::string text;
    std::uint64_t generation;
  };
  struct Outgoing {
    std::uint64_t generation;
    std::string object;
    bool internal;
  };
  void command_loop();
  void handle(const Incoming& in);
  static gboolean flush_cb(gpointer self);
  void flush();

  Dispatcher& dispatcher_;
  WebKitWebView* view_;
  WindowService window_service_;
  std::atomic<std::uint64_t> generation_{1};

  std::mutex in_mu_;
  std::condition_variable in_cv_;
  std::deque<Incoming> incoming_;
  std::thread command_thread_;

  std::mutex out_mu_;
  std::vector<Outgoing> outgoing_;
  bool flush_scheduled_ = false;
};

}  // namespace velto
