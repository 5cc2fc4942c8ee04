#pragma once
// The command bridge between the page and the core. The page posts each call
// as one JSON text to the "velto" script message handler; the calls run in
// arrival order on one command thread (slow commands move on to the
// dispatcher's pool), and every answer, channel message and event goes back
// through the GTK main loop as window.__veltoReceive(obj).
//
// Delivery batches many objects into one script (a channel's adjacent raw
// chunks as one message), keeps at most two scripts in flight, and applies
// flow control per channel: after each script the page
// names the channels whose consumer is behind; their further messages are held
// back until the page reports them drained, and a channel's sender waits while
// more than a bound of its bytes are queued here.
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/dispatcher.hpp"

namespace velto {

class PageBridge : public AppHost {
 public:
  PageBridge(Dispatcher& dispatcher, WebKitWebView* view);
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Main thread: one message posted by the page.
  void receive(std::string message);
  // Main thread: a new document replaced the page; whatever was still on its
  // way to the earlier one is dropped.
  void new_document();
  std::uint64_t generation() const { return generation_.load(); }
  // Main thread, before the first delivery: the web process has the library
  // that takes deliveries as user messages (web_extension/page_bytes.cpp),
  // so channels' bytes go as bytes; without it they go as base64 in scripts.
  void deliver_as_messages(bool on) { as_messages_ = on; }
  // Main thread: `done` runs on the command thread once every call received
  // before it has been handled.
  void after_calls(std::function<void()> done);

  ChannelPtr channel(std::uint32_t id) override;
  void emit(const std::string& name, const json& payload) override;

  // Any thread: queues one object for the page of generation `gen` (0: the
  // page shown at delivery). `internal` objects answer the shell's own
  // page glue (negative call ids) instead of the page's client.
  // A channel message names its channel and counts its payload's bytes.
  void deliver(std::uint64_t gen, std::string object, bool internal = false, std::uint32_t channel = 0,
               std::size_t bytes = 0);
  // Any thread: a channel's raw bytes; adjacent ones of one channel go to the
  // page as one message.
  void deliver_bytes(std::uint64_t gen, std::uint32_t channel, std::string_view bytes);
  // Sender threads: waits while more than kChannelBacklog bytes of the channel
  // are queued; false once the page of generation `gen` is gone.
  bool wait_for_room(std::uint32_t channel, std::uint64_t gen);

  static constexpr std::size_t kChannelBacklog = 1 << 20;
  static constexpr std::size_t kScriptBytes = 512 << 10;
  // The most raw bytes of one channel merged into one message.
  static constexpr std::size_t kMergeBytes = 256 << 10;
  // Messages larger than this are handed to the page's JSON parser as text.
  static constexpr std::size_t kParsedAsText = 64 << 10;
  // The next script waits in the page while one runs, so that the page never waits for the shell.
  static constexpr int kScriptsInFlight = 2;
  // A channel with at most this much queued goes ahead of the others, in a
  // script of its own past the ones in flight.
  static constexpr std::size_t kLightChannel = 16 << 10;

 private:
  struct Incoming {
    std::string text;
    std::uint64_t generation;
    std::function<void()> then;  // a mark of after_calls in place of a call
  };
  struct Outgoing {
    std::uint64_t generation;
    std::string object;
    bool internal;
    std::uint32_t channel;
    std::size_t bytes;
    std::string raw;  // a channel's bytes when `object` is empty, encoded at the flush
  };
  void command_loop();
  void handle(Incoming& in);
  static gboolean flush_cb(gpointer self);
  void flush();
  static void script_done(GObject* source, GAsyncResult* result, gpointer self);
  static void message_done(GObject* source, GAsyncResult* result, gpointer self);
  // Main thread: a delivery has run; `behind` is the page's list of the channels that are behind.
  void delivered(std::string_view behind);
  static void drained(GObject* source, GAsyncResult* result, gpointer data);
  void queue(Outgoing o);
  // With out_mu_ held.
  void schedule_flush();
  bool light(const Outgoing& o) const;
  void hold(std::uint32_t channel);
  void count_sent(const Outgoing& o);

  Dispatcher& dispatcher_;
  WebKitWebView* view_;
  bool as_messages_ = false;
  std::atomic<std::uint64_t> generation_{1};

  std::mutex in_mu_;
  std::condition_variable in_cv_;
  std::deque<Incoming> incoming_;
  std::thread command_thread_;

  std::mutex out_mu_;
  std::deque<Outgoing> outgoing_;
  std::map<std::uint32_t, std::deque<Outgoing>> held_;
  std::map<std::uint32_t, std::size_t> queued_bytes_;
  std::condition_variable room_cv_;
  bool flush_scheduled_ = false;
  int in_flight_ = 0;  // scripts sent and not yet run
};

}  // namespace velto
