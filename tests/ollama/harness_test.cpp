// The commands as the page reaches them: through velto-harness's JSON lines.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <utility>

#include "core/process.hpp"
#include "standin.hpp"

using namespace velto;
using namespace velto::test;
using namespace std::chrono_literals;

namespace {

// One harness process; reads its output lines with a time limit.
class Harness {
 public:
  Harness() {
    SpawnOptions o;
    o.program = VELTO_BINARY_DIR "/src/app/velto-harness";
    o.pipe_stdin = true;
    o.pipe_stdout = true;
    o.env = environment_with({"XDG_DATA_HOME=/nonexistent-velto-data"});
    auto c = spawn_process(o);
    if (!c) throw std::runtime_error(c.error());
    child_ = std::move(c).value();
  }
  ~Harness() {
    child_->close_stdin();
    if (!child_->wait_for(5s)) child_->kill(SIGKILL);
    child_->wait();
  }
  void send(const json& request) {
    std::string line = dump(request) + "\n";
    write_all(child_->stdin_fd, line.data(), line.size());
  }
  // The next output line parsed, or null after `timeout`.
  json next(std::chrono::milliseconds timeout = 10s) {
    auto line = next_line(timeout);
    if (line.empty()) return nullptr;
    return parse_json(line).value_or(json("bad line"));
  }
  // The next output line as written, or "" after `timeout`.
  std::string next_line(std::chrono::milliseconds timeout = 10s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{child_->stdout_fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
      char tmp[4096];
      ssize_t n = ::read(child_->stdout_fd, tmp, sizeof tmp);
      if (n <= 0) return "";
      buf_.append(tmp, static_cast<std::size_t>(n));
    }
  }

 private:
  std::unique_ptr<Child> child_;
  std::string buf_;
};

TEST(OllamaThroughHarness, StatusChatAndCancel) {
  StandIn server(json{{"version", "0.6.2"}, {"show", {{"llama3", json::object()}}}});
  Harness h;
  h.send({{"id", 1}, {"cmd", "ollama_status"}, {"args", {{"baseUrl", server.base()}}}});
  EXPECT_EQ(h.next_line(),  // the record keeps its key order
            R"({"id":1,"ok":{"reachable":true,"version":"0.6.2","models":[],"detail":null,"error":null}})");

  h.send({{"id", 2},
          {"cmd", "ollama_chat"},
          {"args",
           {{"baseUrl", server.base()},
            {"body", {{"standin", {{"steps", {{{"line", "uno"}}, {{"pause_ms", 30000}}}}}}}},
            {"onEvent", "__CHANNEL__:9"}}}});
  // The answer and the stream's first line come from two threads, in either order.
  json id = h.next(), first = h.next();
  if (id.contains("channel")) std::swap(id, first);
  ASSERT_EQ(id["id"], 2) << id;
  EXPECT_EQ(first, (json{{"channel", 9}, {"text", "uno"}}));
  h.send({{"id", 3}, {"cmd", "ollama_cancel"}, {"args", {{"id", id["ok"]}}}});
  EXPECT_EQ(h.next(), (json{{"id", 3}, {"ok", nullptr}}));
  EXPECT_EQ(h.next(300ms), nullptr);  // nothing more on the channel

  h.send({{"id", 4}, {"cmd", "local_chats_prune"}, {"args", {{"keep", json::array()}}}});
  EXPECT_EQ(h.next(), (json{{"id", 4}, {"ok", 0}}));
}

}  // namespace
