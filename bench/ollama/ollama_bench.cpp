// Chat streams against the Ollama stand-in: first-line latency, forwarding
// rate of 100,000 small lines next to `curl -N` on the same stream, and what
// 20 streams cancelled halfway leave behind.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/process.hpp"
#include "ollama/ollama_streams.hpp"
#include "standin.hpp"

using namespace velto;
using namespace velto::test;
using namespace std::chrono_literals;

namespace {

std::int64_t monotonic_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Takes each message as a channel would (a copy, and with `encode` the JSON
// message text of the harness) and counts them; keeps the first message and
// its arrival time, and wakes waiters at the end line or at the message `mark`.
class BenchChannel : public Channel {
 public:
  explicit BenchChannel(bool encode = false, std::string mark = {}) : encode_(encode), mark_(std::move(mark)) {}
  bool send_bytes(std::string_view) override { return true; }
  bool send_text(std::string_view text) override {
    if (count_.fetch_add(1) == 0) {
      first_at_ = monotonic_ns();
      first_text_ = std::string(text);
    }
    if (encode_) {
      std::string message = "{\"channel\":1,\"text\":" + json_string(text) + "}";
      benchmark::DoNotOptimize(message);
    } else {
      std::string copy(text);
      benchmark::DoNotOptimize(copy);
    }
    if (text == kStreamEndMark || text == mark_) {
      std::lock_guard lk(mu_);
      (text == kStreamEndMark ? ended_ : marked_) = true;
      cv_.notify_all();
    }
    return true;
  }
  bool wait_end(std::chrono::milliseconds t = 30s) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, t, [&] { return ended_; });
  }
  bool wait_mark(std::chrono::milliseconds t = 30s) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, t, [&] { return marked_; });
  }
  std::uint64_t count() const { return count_.load(); }
  std::int64_t first_at() const { return first_at_; }
  const std::string& first_text() const { return first_text_; }

 private:
  bool encode_;
  std::string mark_;
  std::atomic<std::uint64_t> count_{0};
  std::int64_t first_at_ = 0;
  std::string first_text_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool ended_ = false, marked_ = false;
};

StandIn& server() {
  static auto* s = new StandIn();
  return *s;
}

json script(json steps) { return {{"model", "m"}, {"standin", {{"steps", std::move(steps)}}}}; }

const json& hundred_k_lines() {
  static const json body =
      script({{{"lines", 100000}, {"text", R"({"message":{"role":"assistant","content":"tok"},"done":false})"}}});
  return body;
}

// Time from the stand-in writing the first line to the channel receiving it.
void BM_FirstLineLatency(benchmark::State& state) {
  OllamaStreams streams;
  const json body = script({{{"pause_ms", 20}}, {{"stamp", true}}});
  for (auto _ : state) {
    auto ch = std::make_shared<BenchChannel>();
    streams.start(server().base(), body, ch);
    if (!ch->wait_end()) state.SkipWithError("no end line");
    auto written = parse_json(ch->first_text());
    if (!written || !written->contains("written_ns")) {
      state.SkipWithError("no stamped line");
      break;
    }
    double seconds = static_cast<double>(ch->first_at() - (*written)["written_ns"].get<std::int64_t>()) / 1e9;
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_FirstLineLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1)->Repetitions(50)->ReportAggregatesOnly(true);

// 100,000 small lines from request to end line; arg 1: the channel also
// writes each message as the harness's JSON line.
void BM_Forward100kLines(benchmark::State& state) {
  OllamaStreams streams;
  for (auto _ : state) {
    auto ch = std::make_shared<BenchChannel>(state.range(0) == 1);
    auto t0 = std::chrono::steady_clock::now();
    streams.start(server().base(), hundred_k_lines(), ch);
    if (!ch->wait_end()) state.SkipWithError("no end line");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (ch->count() != 100001) state.SkipWithError("lines lost");
  }
  state.counters["lines_per_s"] = benchmark::Counter(100000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Forward100kLines)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true);

// The same stream read by `curl -N` (its own transfer time, process start left out).
void BM_CurlN100kLines(benchmark::State& state) {
  const std::string body = dump(hundred_k_lines());
  for (auto _ : state) {
    SpawnOptions o;
    o.program = "curl";
    o.args = {"-N", "-s", "-o", "/dev/null", "-w", "%{time_total}", "-H", "Content-Type: application/json",
              "--data-binary", body, server().base() + "/api/chat"};
    auto out = run_probe(o, 60s);
    if (!out || out->code != 0) {
      state.SkipWithError("curl failed");
      break;
    }
    state.SetIterationTime(std::stod(out->out));
  }
  state.counters["lines_per_s"] = benchmark::Counter(100000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CurlN100kLines)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true);

// 20 streams, each cancelled halfway: time until every thread and socket is gone.
void BM_Cancel20Halfway(benchmark::State& state) {
  OllamaStreams streams;
  const json body = script({{{"lines", 500}, {"text", "{\"i\":{i}}"}},
                            {{"line", "half"}},
                            {{"pause_ms", 30000}},
                            {{"lines", 500}, {"text", "{\"j\":{i}}"}}});
  int left_threads = 0, left_sockets = 0;
  for (auto _ : state) {
    const int threads = thread_count(), sockets = socket_count();
    std::vector<std::pair<std::uint32_t, std::shared_ptr<BenchChannel>>> live;
    for (int i = 0; i < 20; ++i) {
      auto ch = std::make_shared<BenchChannel>(false, "half");
      live.emplace_back(streams.start(server().base(), body, ch), ch);
    }
    for (auto& [id, ch] : live)
      if (!ch->wait_mark()) state.SkipWithError("no halfway line");
    auto t0 = std::chrono::steady_clock::now();
    for (auto& [id, ch] : live) streams.cancel(id);
    auto deadline = t0 + 5s;
    while ((thread_count() > threads || socket_count() > sockets) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(100us);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    left_threads += thread_count() - threads;
    left_sockets += socket_count() - sockets;
  }
  state.counters["threads_left"] = left_threads;
  state.counters["sockets_left"] = left_sockets;
}
BENCHMARK(BM_Cancel20Halfway)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
