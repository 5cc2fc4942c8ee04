// velto-harness: drives every command of the core over JSON lines, without a
// window. In: {"id":N,"cmd":"name","args":{...}} (or "bytes":"BASE64" for a
// raw body). Out: {"id":N,"ok":ANSWER} | {"id":N,"err":"message"},
// {"channel":K,"text":"..."} (a long text first in {"channel":K,"part":"..."}
// lines) | {"channel":K,"bytes":"BASE64"},
// {"event":"name","payload":{...}}. With --mcp-brain or --mcp-remote it is that
// tool server, as velto is.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/server_modes.hpp"
#include "commands/call_secret.hpp"
#include "commands/dispatcher.hpp"
#include "core/base64.hpp"
#include "core/json_util.hpp"
#include "core/process_guard.hpp"
#include "core/secret.hpp"
#include "services/shell_services.hpp"

namespace {

std::mutex g_out_mu;

void write_line(const std::string& line) {
  std::lock_guard lk(g_out_mu);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class HarnessChannel : public velto::Channel {
 public:
  explicit HarnessChannel(std::uint32_t id) : id_(id) {}
  bool send_bytes(std::string_view bytes) override {
    write_line("{\"channel\":" + std::to_string(id_) + ",\"bytes\":\"" + velto::base64_encode(bytes) + "\"}");
    return true;
  }
  bool send_text(std::string_view text) override {
    for (const auto& m : velto::channel_text_messages(id_, text)) write_line(m);
    return true;
  }

 private:
  std::uint32_t id_;
};

class HarnessHost : public velto::AppHost {
 public:
  velto::ChannelPtr channel(std::uint32_t id) override { return std::make_shared<HarnessChannel>(id); }
  void emit(const std::string& name, const velto::json& payload) override {
    write_line("{\"event\":" + velto::json_string(name) + ",\"payload\":" + velto::dump(payload) + "}");
  }
};

// Standard input, a line at a time, read with read(2) so that no stream
// buffer keeps a copy of what came in: the bytes handed out are wiped from the
// buffer, and a line that outgrows its string moves to a larger one, the
// smaller wiped (a call may carry a password).
class LineReader {
 public:
  bool next(std::string& line) {
    line.clear();
    for (;;) {
      if (pos_ < len_) {
        const char* from = buf_ + pos_;
        const char* nl = static_cast<const char*>(std::memchr(from, '\n', len_ - pos_));
        std::size_t n = nl ? static_cast<std::size_t>(nl - from) : len_ - pos_;
        append(line, std::string_view(from, n));
        std::size_t used = n + (nl ? 1 : 0);
        velto::wipe(buf_ + pos_, used);
        pos_ += used;
        if (nl) return true;
      }
      ssize_t got = ::read(0, buf_, sizeof buf_);
      if (got < 0 && errno == EINTR) continue;
      pos_ = 0;
      len_ = got > 0 ? static_cast<std::size_t>(got) : 0;
      if (got <= 0) return !line.empty();
    }
  }

 private:
  static void append(std::string& line, std::string_view part) {
    if (line.size() + part.size() > line.capacity()) {
      std::string bigger;
      bigger.reserve(2 * (line.size() + part.size()));
      bigger.append(line);
      velto::wipe(line);
      line.swap(bigger);
    }
    line.append(part);
  }
  char buf_[1 << 16];
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

std::string id_text(const velto::json& req) {
  auto it = req.find("id");
  return it == req.end() ? "null" : velto::dump(*it);
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  velto::start_process_guard();  // before anything worth keeping is in memory
  // Chats started under the harness name it as their tool server: it serves
  // these modes exactly as velto does.
  std::vector<std::string> args(argv, argv + argc);
  if (velto::Mode mode = velto::mode_of(args); mode != velto::Mode::desktop) {
    if (!velto::arguments_are_unicode(args)) return 101;
    velto::run_server_mode(mode, args);
  }
  auto* host = new HarnessHost();
  auto* dispatcher = new velto::Dispatcher();
  velto::register_all_commands(*dispatcher);

  auto* input = new LineReader();
  std::string line;
  while (input->next(line)) {
    if (line.empty()) continue;
    auto secret = velto::take_call_secret(line);
    auto req = velto::parse_json(line);
    if (!req || !req->is_object() || !req->contains("cmd") || !(*req)["cmd"].is_string()) {
      write_line("{\"id\":" + (req && req->is_object() ? id_text(*req) : std::string("null")) +
                 ",\"err\":\"invalid request line\"}");
      continue;
    }
    std::string id = id_text(*req);
    std::string name = (*req)["cmd"].get<std::string>();
    velto::CallPayload payload;
    payload.secret = std::move(secret);
    if (auto b = req->find("bytes"); b != req->end() && b->is_string()) {
      payload.bytes = true;
    } else if (auto a = req->find("args"); a != req->end()) {
      payload.value = *a;
    }
    auto reply = [id](velto::Answer a) {
      if (a.ok) write_line("{\"id\":" + id + ",\"ok\":" + a.json + "}");
      else write_line("{\"id\":" + id + ",\"err\":" + velto::json_string(a.json) + "}");
    };
    velto::dispatch_page_call(*dispatcher, name, std::move(payload), *host, reply);
  }
  dispatcher->shutdown();
  dispatcher->drain();
  velto::flush_shell_services();
  std::fflush(stdout);
  ::_exit(0);
}
