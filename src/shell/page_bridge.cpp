#include "shell/page_bridge.hpp"

#include "core/base64.hpp"
#include "core/json_util.hpp"
#include "services/shell_services.hpp"

namespace velto {

namespace {

class PageChannel : public Channel {
 public:
  PageChannel(PageBridge& bridge, std::uint32_t id, std::uint64_t generation)
      : bridge_(bridge), id_(id), generation_(generation) {}
  bool send_bytes(std::string_view bytes) override {
    if (bridge_.generation() != generation_) return false;
    bridge_.deliver(generation_,
                    "{\"channel\":" + std::to_string(id_) + ",\"bytes\":\"" + base64_encode(bytes) + "\"}");
    return true;
  }
  bool send_text(std::string_view text) override {
    if (bridge_.generation() != generation_) return false;
    bridge_.deliver(generation_, "{\"channel\":" + std::to_string(id_) + ",\"text\":" + json_string(text) + "}");
    return true;
  }

 private:
  PageBridge& bridge_;
  std::uint32_t id_;
  std::uint64_t generation_;
};

// The generation of the call being handled on the command thread, so that
// channels bound during the call belong to the page that made it.
thread_local std::uint64_t t_call_generation = 0;

}  // namespace

PageBridge::PageBridge(Dispatcher& dispatcher, WebKitWebView* view, WindowService window_service)
    : dispatcher_(dispatcher), view_(view), window_service_(std::move(window_service)) {
  command_thread_ = std::thread([this] { command_loop(); });
  command_thread_.detach();  // the bridge lives until the process ends
}

void PageBridge::receive(std::string message) {
  {
    std::lock_guard lk(in_mu_);
    incoming_.push_back({std::move(message), generation_.load()});
  }
  in_cv_.notify_one();
}

void PageBridge::new_document() { ++generation_; }

ChannelPtr PageBridge::channel(std::uint32_t id) {
  std::uint64_t gen = t_call_generation ? t_call_generation : generation_.load();
  return std::make_shared<PageChannel>(*this, id, gen);
}

void PageBridge::emit(const std::string& name, const json& payload) {
  deliver(0, "{\"event\":" + json_string(name) + ",\"payload\":" + dump(payload) + "}");
}

void PageBridge::deliver(std::uint64_t gen, std::string object, bool internal) {
  std::lock_guard lk(out_mu_);
  outgoing_.push_back({gen, std::move(object), internal});
  if (!flush_scheduled_) {
    flush_scheduled_ = true;
    g_idle_add(flush_cb, this);
  }
}

gboolean PageBridge::flush_cb(gpointer self) {
  static_cast<PageBridge*>(self)->flush();
  return G_SOURCE_REMOVE;
}

void PageBridge::flush() {
  std::vector<Outgoing> batch;
  {
    std::lock_guard lk(out_mu_);
    batch.swap(outgoing_);
    flush_scheduled_ = false;
  }
  std::uint64_t current = generation_.load();
  std::string script;
  for (auto& o : batch) {
    if (o.generation != 0 && o.generation != current) continue;  // for a page that is gone
    script += o.internal ? "window.__veltoShellReceive&&window.__veltoShellReceive("
                         : "window.__veltoReceive&&window.__veltoReceive(";
    script += o.object;
    script += ");\n";
  }
  if (script.empty()) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void PageBridge::command_loop() {
  for (;;) {
    Incoming in;
    {
      std::unique_lock lk(in_mu_);
      in_cv_.wait(lk, [&] { return !incoming_.empty(); });
      in = std::move(incoming_.front());
      incoming_.pop_front();
    }
    try {
      handle(in);
    } catch (...) {
      // A call that cannot be handled is dropped; the thread goes on.
    }
  }
}

void PageBridge::handle(const Incoming& in) {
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

  t_call_generation = gen;
  if (is_shell_command(cmd)) {
    if (!dispatch_shell_service(cmd, payload, *this, reply)) window_service_(cmd, std::move(payload), reply);
  } else if (!dispatcher_.dispatch(cmd, std::move(payload), *this, reply)) {
    reply(answer_error(command_not_found(cmd)));
  }
  t_call_generation = 0;
}

}  // namespace velto
