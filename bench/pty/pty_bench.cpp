// Terminal throughput against a bare read loop, agents_scan with 20 terminals
// open, and what 50 started and ended terminals leave behind.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "commands/dispatcher.hpp"
#include "pty/pty_device.hpp"
#include "pty/pty_manager.hpp"
#include "pty/pty_commands.hpp"

namespace fs = std::filesystem;
using namespace velto;

namespace {

constexpr std::uint64_t kBytes = 200ull << 20;
// kBytes sets both what `head` writes and what the benchmarks expect back: 200 << 20 is
// 209,715,200. Terminal output processing can turn a newline into two bytes but leaves zeros
// alone, so the count can be exact.
const std::string kWriter = "head -c " + std::to_string(kBytes) + " /dev/zero";

// Counts bytes and waits for events.
class CountingHost : public AppHost {
 public:
  class Counter : public Channel {
   public:
    explicit Counter(CountingHost* h) : h_(h) {}
    bool send_bytes(std::string_view b) override {
      h_->bytes += b.size();
      return true;
    }
    bool send_text(std::string_view) override { return true; }

   private:
    // Not owned: the host must outlive the channels it hands out.
    CountingHost* h_;
  };
  ChannelPtr channel(std::uint32_t) override { return std::make_shared<Counter>(this); }
  // The name is not looked at: any event counts as an exit, so the waits rely on one event per
  // terminal, sent at its end.
  void emit(const std::string&, const json&) override {
    std::lock_guard lk(mu);
    ++exits;
    cv.notify_all();
  }
  // `n` is a total since the host was made, not a number of new exits. The predicate also covers
  // exits that came before the wait.
  void wait_exits(int n) {
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return exits >= n; });
  }
  std::atomic<std::uint64_t> bytes{0};
  std::mutex mu;
  std::condition_variable cv;
  int exits = 0;
};

PtySpawnRequest writer_request(const std::string& script) {
  PtySpawnRequest r;
  r.shell = "/bin/sh";
  r.args = std::vector<std::string>{"-c", script};
  r.cols = 120;
  r.rows = 40;
  return r;
}

void BM_TerminalToChannel(benchmark::State& state) {
  PtyManager manager;
  CountingHost host;
  for (auto _ : state) {
    host.bytes = 0;
    int before = host.exits;
    auto id = manager.spawn(host, writer_request(kWriter), host.channel(1));
    if (!id) state.SkipWithError(id.error().c_str());
    // In the third round `before` is 2, so this waits for exit 3. The byte check below relies on
    // all output having reached the channel by then.
    host.wait_exits(before + 1);
    if (host.bytes != kBytes) state.SkipWithError("bytes lost");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void BM_BareReadLoop(benchmark::State& state) {
  for (auto _ : state) {
    auto started = pty_start(40, 120, PtyCommand{"/bin/sh", {"-c", kWriter}, std::nullopt, {}});
    if (!started) state.SkipWithError(started.error().c_str());
    char buf[8192];
    std::uint64_t total = 0;
    for (;;) {
      ssize_t n = ::read(started->master->fd(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // On Linux, reading a master whose other side is fully closed fails with EIO, so a negative
      // result is also the normal end.
      if (n <= 0) break;
      total += static_cast<std::uint64_t>(n);
    }
    started->child->wait();
    if (total != kBytes) state.SkipWithError("bytes lost");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

// Turns the callback into a blocking call: the lambda refers to the local promise, which stays in
// place until get() has the answer. A promise can be set only once, so a second callback would
// throw.
Answer call(Dispatcher& d, AppHost& host, const std::string& name, json args) {
  std::promise<Answer> done;
  CallPayload p;
  p.value = std::move(args);
  d.dispatch(name, std::move(p), host, [&](Answer a) { done.set_value(std::move(a)); });
  return done.get_future().get();
}

void BM_AgentsScanWith20Terminals(benchmark::State& state) {
  static Dispatcher* d = [] {
    auto* dd = new Dispatcher();
    register_pty_commands(*dd);
    return dd;
  }();
  CountingHost host;
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 20; ++i) {
    // The `:` after sleep leaves the shell something to run later, so it stays as sleep's parent
    // instead of replacing itself with it.
    Answer a = call(*d, host, "pty_spawn",
                    {{"shell", "/bin/sh"}, {"args", {"-c", "sleep 1000; :"}}, {"cols", 80}, {"rows", 24},
                     {"onData", "__CHANNEL__:1"}});
    ids.push_back(static_cast<std::uint32_t>(std::stoul(a.json)));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (auto _ : state) {
    Answer a = call(*d, host, "agents_scan", json::object());
    benchmark::DoNotOptimize(a);
  }
  for (auto id : ids) call(*d, host, "pty_kill", {{"id", id}});
  // The terminals report to this local host, so it must not be destroyed before all 20 have done
  // so.
  host.wait_exits(20);
}

// For /proc/self/fd the listing's own descriptor is counted too; it is in both the before and
// after counts and cancels out.
std::size_t count_entries(const fs::path& dir) {
  std::size_t n = 0;
  for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++n;
  return n;
}

std::size_t count_children() {
  std::size_t n = 0;
  // Linux keeps a list of children for each thread, so the lists of all threads are added up.
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    std::string pid;
    while (in >> pid) ++n;
  }
  return n;
}

void BM_Start50TerminalsAndEndThem(benchmark::State& state) {
  PtyManager manager;
  CountingHost host;
  std::int64_t fd_left = 0, threads_left = 0, children_left = 0;
  for (auto _ : state) {
    std::size_t fds = count_entries("/proc/self/fd"), threads = count_entries("/proc/self/task");
    std::size_t children = count_children();
    int before = host.exits;
    for (int i = 0; i < 50; ++i) {
      auto id = manager.spawn(host, writer_request("echo hi; sleep 1000"), host.channel(1));
      if (!id) state.SkipWithError(id.error().c_str());
    }
    manager.end_all();
    host.wait_exits(before + 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // reader threads finish returning
    // Overwritten each round, so the counters show the last one. The casts make a drop from 10 to
    // 9 come out as -1 rather than a wrapped unsigned value.
    fd_left = static_cast<std::int64_t>(count_entries("/proc/self/fd")) - static_cast<std::int64_t>(fds);
    threads_left = static_cast<std::int64_t>(count_entries("/proc/self/task")) - static_cast<std::int64_t>(threads);
    children_left = static_cast<std::int64_t>(count_children()) - static_cast<std::int64_t>(children);
  }
  state.counters["fds_left"] = static_cast<double>(fd_left);
  state.counters["threads_left"] = static_cast<double>(threads_left);
  state.counters["children_left"] = static_cast<double>(children_left);
}

}  // namespace

BENCHMARK(BM_TerminalToChannel)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BareReadLoop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AgentsScanWith20Terminals)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();
BENCHMARK(BM_Start50TerminalsAndEndThem)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // _exit neither flushes stdio nor runs static destructors, so the report has to be flushed by
  // hand first.
  std::fflush(stdout);
  ::_exit(0);
}
