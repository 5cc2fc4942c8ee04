#include "shell/page_bridge.hpp"

#include <algorithm>
#include <memory>
#include <string_view>

#include "commands/call_secret.hpp"
#include "core/base64.hpp"
#include "core/json_util.hpp"
#include "services/shell_services.hpp"

namespace velto {

namespace {

thread_local bool t_no_wait = false;

// The user message that carries a delivery (web_extension/page_bytes.cpp).
constexpr const char* kDeliverMessage = "velto-deliver";
// The page's engine reads a script in one task, at about a few hundred
// kilobytes in 50 ms on a busy machine: a long channel text goes in parts of
// this size, and a script ends after one of them.
constexpr std::size_t kTextPartBytes = 64 << 10;

std::string bytes_object(std::uint32_t channel, std::string_view raw) {
  return "{\"channel\":" + std::to_string(channel) + ",\"bytes\":\"" + base64_encode(raw) + "\"}";
}

class PageChannel : public Channel {
 public:
  PageChannel(PageBridge& bridge, std::uint32_t id, std::uint64_t generation)
      : bridge_(bridge), id_(id), generation_(generation) {}
  bool send_bytes(std::string_view bytes) override {
    if (bridge_.generation() != generation_) return false;
    bridge_.deliver_bytes(generation_, id_, bytes);
    return room();
  }
  // A long text goes in parts, each in a script of its own size, that the
  // page joins again: the engine parses each script in one task.
  bool send_text(std::string_view text) override {
    if (bridge_.generation() != generation_) return false;
    std::vector<std::string> messages = channel_text_messages(id_, text, kTextPartBytes);
    std::size_t each = text.size() / messages.size();
    for (auto& m : messages) bridge_.deliver(generation_, std::move(m), false, id_, each);
    return room();
  }

 private:
  // The sender waits for the page to catch up, except on the threads that
  // must never wait: the main loop's and the command thread.
  bool room() {
    if (t_no_wait || g_main_context_is_owner(g_main_context_default())) return true;
    return bridge_.wait_for_room(id_, generation_);
  }

  PageBridge& bridge_;
  std::uint32_t id_;
  std::uint64_t generation_;
};

// The generation of the call being handled on the command thread, so that
// channels bound during the call belong to the page that made it.
thread_local std::uint64_t t_call_generation = 0;

}  // namespace

PageBridge::PageBridge(Dispatcher& dispatcher, WebKitWebView* view) : dispatcher_(dispatcher), view_(view) {
  command_thread_ = std::thread([this] { command_loop(); });
  command_thread_.detach();  // the bridge lives until the process ends
}

void PageBridge::receive(std::string message) {
  {
    std::lock_guard lk(in_mu_);
    incoming_.push_back({std::move(message), generation_.load(), nullptr});
  }
  in_cv_.notify_one();
}

void PageBridge::after_calls(std::function<void()> done) {
  {
    std::lock_guard lk(in_mu_);
    incoming_.push_back({"", generation_.load(), std::move(done)});
  }
  in_cv_.notify_one();
}

void PageBridge::new_document() {
  std::lock_guard lk(out_mu_);
  ++generation_;
  // What was held back for the earlier page is dropped with it.
  for (auto& [channel, queue] : held_)
    for (auto& o : queue) count_sent(o);
  held_.clear();
  room_cv_.notify_all();
}

ChannelPtr PageBridge::channel(std::uint32_t id) {
  std::uint64_t gen = t_call_generation ? t_call_generation : generation_.load();
  return std::make_shared<PageChannel>(*this, id, gen);
}

void PageBridge::emit(const std::string& name, const json& payload) {
  deliver(0, "{\"event\":" + json_string(name) + ",\"payload\":" + dump(payload) + "}");
}

void PageBridge::deliver(std::uint64_t gen, std::string object, bool internal, std::uint32_t channel,
                         std::size_t bytes) {
  queue(Outgoing{gen, std::move(object), internal, channel, bytes, {}});
}

void PageBridge::deliver_bytes(std::uint64_t gen, std::uint32_t channel, std::string_view bytes) {
  queue(Outgoing{gen, {}, false, channel, bytes.size(), std::string(bytes)});
}

void PageBridge::queue(Outgoing o) {
  std::lock_guard lk(out_mu_);
  std::uint32_t channel = o.channel;
  if (channel) queued_bytes_[channel] += o.bytes;
  if (auto h = held_.find(channel); channel && h != held_.end()) {
    h->second.push_back(std::move(o));
    return;
  }
  outgoing_.push_back(std::move(o));
  schedule_flush();
}

bool PageBridge::wait_for_room(std::uint32_t channel, std::uint64_t gen) {
  std::unique_lock lk(out_mu_);
  room_cv_.wait(lk, [&] {
    if (generation_.load() != gen) return true;
    auto q = queued_bytes_.find(channel);
    return q == queued_bytes_.end() || q->second <= kChannelBacklog;
  });
  return generation_.load() == gen;
}

bool PageBridge::light(const Outgoing& o) const {
  if (!o.channel) return false;
  auto q = queued_bytes_.find(o.channel);
  return q != queued_bytes_.end() && q->second <= kLightChannel;
}

// While the scripts in flight are full, a light channel's messages (a
// keystroke's echo) still go at once, in one small script of their own.
void PageBridge::schedule_flush() {
  if (flush_scheduled_ || outgoing_.empty()) return;
  if (in_flight_ >= kScriptsInFlight &&
      (in_flight_ > kScriptsInFlight || std::none_of(outgoing_.begin(), outgoing_.end(),
                                                     [&](const Outgoing& o) { return light(o); })))
    return;
  flush_scheduled_ = true;
  g_idle_add_full(G_PRIORITY_DEFAULT, flush_cb, this, nullptr);
}

void PageBridge::count_sent(const Outgoing& o) {
  if (!o.channel) return;
  auto q = queued_bytes_.find(o.channel);
  if (q == queued_bytes_.end()) return;
  q->second = q->second > o.bytes ? q->second - o.bytes : 0;
  if (q->second == 0) queued_bytes_.erase(q);
}

void PageBridge::hold(std::uint32_t channel) {
  if (held_.count(channel)) return;
  auto& queue = held_[channel];
  std::deque<Outgoing> rest;
  for (auto& o : outgoing_) (o.channel == channel ? queue : rest).push_back(std::move(o));
  outgoing_.swap(rest);
}

gboolean PageBridge::flush_cb(gpointer self) {
  static_cast<PageBridge*>(self)->flush();
  return G_SOURCE_REMOVE;
}

// Main thread: one script with the next objects, in order, up to about
// kScriptBytes; it ends by asking the page which channels are behind.
void PageBridge::flush() {
  std::string script;
  // With deliveries as user messages: the channels' bytes, which the script names by their place here.
  std::vector<std::string> runs;
  std::size_t run_bytes = 0;
  auto add_bytes = [&](std::uint32_t channel, std::string raw) {
    script += "window.__veltoReceive&&window.__veltoReceive(";
    if (as_messages_) {
      script += "{\"channel\":" + std::to_string(channel) + ",\"raw\":__veltoBytes[" + std::to_string(runs.size()) + "]}";
      run_bytes += raw.size();
      runs.push_back(std::move(raw));
    } else {
      script += bytes_object(channel, raw);
    }
    script += ");\n";
  };
  {
    std::lock_guard lk(out_mu_);
    flush_scheduled_ = false;
    if (in_flight_ > kScriptsInFlight) return;
    bool express = in_flight_ == kScriptsInFlight;
    std::uint64_t current = generation_.load();
    auto gone = [&](const Outgoing& o) { return o.generation != 0 && o.generation != current; };
    auto add = [&](Outgoing& o) {
      count_sent(o);
      if (gone(o)) return;  // for a page that is gone
      if (o.object.empty()) {
        add_bytes(o.channel, std::move(o.raw));
        return;
      }
      script += o.internal ? "window.__veltoShellReceive&&window.__veltoShellReceive("
                           : "window.__veltoReceive&&window.__veltoReceive(";
      if (o.object.size() > kParsedAsText) {
        // A large answer (a big velto.json value) goes as a JSON text: the page's JSON parser
        // reads it many times faster than its script parser reads the same object as code.
        script += "JSON.parse(";
        script += json_string(o.object);
        script += ")";
      } else {
        script += o.object;
      }
      script += ");\n";
    };
    // A run of one channel's raw bytes goes as one message, up to kMergeBytes.
    // Answers false after a long text message: it ends its script.
    auto add_run = [&]() {
      Outgoing& first = outgoing_.front();
      if (!first.object.empty() || gone(first)) {
        bool long_text = first.object.size() >= kTextPartBytes;
        add(first);
        outgoing_.pop_front();
        return !long_text;
      }
      std::string run;
      std::uint32_t channel = first.channel;
      while (!outgoing_.empty() && outgoing_.front().object.empty() && outgoing_.front().channel == channel &&
             !gone(outgoing_.front()) && (run.empty() || run.size() + outgoing_.front().raw.size() <= kMergeBytes)) {
        count_sent(outgoing_.front());
        if (run.empty()) run = std::move(outgoing_.front().raw);
        else run += outgoing_.front().raw;
        outgoing_.pop_front();
      }
      add_bytes(channel, std::move(run));
      return true;
    };
    // The messages of channels with little queued (a keystroke's echo) go
    // first, so that a flooding channel does not hold them back. Each
    // channel keeps its own order; answers and events keep theirs.
    std::deque<Outgoing> rest;
    for (auto& o : outgoing_) {
      if (light(o)) add(o);
      else rest.push_back(std::move(o));
    }
    outgoing_.swap(rest);
    while (!express && !outgoing_.empty() && script.size() + run_bytes < kScriptBytes && add_run()) {
    }
    room_cv_.notify_all();
    if (script.empty()) return;
    ++in_flight_;
    schedule_flush();  // the next script, while this one runs
  }
  script += "window.__veltoBacklog?window.__veltoBacklog():''";
  if (!as_messages_) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, script_done, this);
    return;
  }
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("aay"));
  for (auto& run : runs) {
    // The message is made over the run's own memory, which it lets go once sent.
    auto* owned = new std::string(std::move(run));
    g_variant_builder_add_value(&list, g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, owned->data(), owned->size(),
                                                               TRUE, [](gpointer p) { delete static_cast<std::string*>(p); },
                                                               owned));
  }
  GVariant* params = g_variant_new("(s@aay)", script.c_str(), g_variant_builder_end(&list));
  webkit_web_view_send_message_to_page(view_, webkit_user_message_new(kDeliverMessage, params), nullptr, message_done,
                                       this);
}

namespace {
struct DrainWait {
  PageBridge* bridge;
  std::uint32_t channel;
  std::uint64_t generation;
};
}  // namespace

void PageBridge::script_done(GObject* source, GAsyncResult* result, gpointer data) {
  GError* err = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &err);
  gchar* text = value && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  static_cast<PageBridge*>(data)->delivered(text ? text : "");
  g_free(text);
  if (value) g_object_unref(value);
  if (err) g_error_free(err);
}

void PageBridge::message_done(GObject* source, GAsyncResult* result, gpointer data) {
  GError* err = nullptr;
  WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &err);
  GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  const char* text = params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING) ? g_variant_get_string(params, nullptr) : "";
  static_cast<PageBridge*>(data)->delivered(text);
  if (reply) g_object_unref(reply);
  if (err) g_error_free(err);
}

void PageBridge::delivered(std::string_view list) {
  PageBridge* self = this;
  std::vector<std::uint32_t> behind;
  {
    while (!list.empty()) {
      auto comma = list.find(',');
      std::string_view item = list.substr(0, comma);
      std::uint32_t id = 0;
      bool digits = !item.empty() && item.size() < 10;
      for (char c : item) digits = digits && c >= '0' && c <= '9';
      if (digits) {
        for (char c : item) id = id * 10 + static_cast<std::uint32_t>(c - '0');
        if (id) behind.push_back(id);
      }
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
  }

  std::vector<std::uint32_t> newly_held;
  std::uint64_t gen = self->generation_.load();
  {
    std::lock_guard lk(self->out_mu_);
    --self->in_flight_;
    for (auto id : behind) {
      if (self->held_.count(id)) continue;
      self->hold(id);
      newly_held.push_back(id);
    }
    self->schedule_flush();
  }
  // Each held channel waits for the page to report it drained.
  for (auto id : newly_held) {
    std::string body = "return window.__veltoDrained?window.__veltoDrained(" + std::to_string(id) + "):null;";
    webkit_web_view_call_async_javascript_function(self->view_, body.c_str(), static_cast<gssize>(body.size()),
                                                   nullptr, nullptr, nullptr, nullptr, drained,
                                                   new DrainWait{self, id, gen});
  }
}

void PageBridge::drained(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<DrainWait> wait(static_cast<DrainWait*>(data));
  GError* err = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &err);
  if (value) g_object_unref(value);
  if (err) g_error_free(err);
  PageBridge* self = wait->bridge;
  std::lock_guard lk(self->out_mu_);
  if (self->generation_.load() != wait->generation) return;
  auto h = self->held_.find(wait->channel);
  if (h == self->held_.end()) return;
  for (auto& o : h->second) self->outgoing_.push_back(std::move(o));
  self->held_.erase(h);
  self->schedule_flush();
}

void PageBridge::command_loop() {
  t_no_wait = true;
  for (;;) {
    Incoming in;
    {
      std::unique_lock lk(in_mu_);
      in_cv_.wait(lk, [&] { return !incoming_.empty(); });
      in = std::move(incoming_.front());
      incoming_.pop_front();
    }
    try {
      if (in.then) in.then();
      else handle(in);
    } catch (...) {
      // A call that cannot be handled is dropped; the thread goes on.
    }
  }
}

void PageBridge::handle(Incoming& in) {
  // A password goes on beside the call, never through the parser.
  auto secret = take_call_secret(in.text);
  auto msg = parse_json(in.text);
  // Without a numeric id nobody could be answered: the message is dropped.
  if (!msg || !msg->is_object()) return;
  auto idv = msg->find("id");
  if (idv == msg->end() || !idv->is_number_integer()) return;
  std::string id = dump(*idv);
  bool internal = idv->get<std::int64_t>() < 0;
  std::uint64_t gen = in.generation;
  auto reply = [this, id, gen, internal](Answer a) {
    if (a.ok) deliver(gen, "{\"id\":" + id + ",\"ok\":" + a.json + "}", internal);
    else deliver(gen, "{\"id\":" + id + ",\"err\":" + json_string(a.json) + "}", internal);
  };
  auto cmdv = msg->find("cmd");
  if (cmdv == msg->end() || !cmdv->is_string()) {
    reply(answer_error("invalid call: no command name"));
    return;
  }
  std::string cmd = cmdv->get<std::string>();
  CallPayload payload;
  if (auto a = msg->find("args"); a != msg->end()) payload.value = *a;
  payload.secret = std::move(secret);

  t_call_generation = gen;
  dispatch_page_call(dispatcher_, cmd, std::move(payload), *this, reply);
  t_call_generation = 0;
}

}  // namespace velto
