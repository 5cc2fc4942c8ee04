// Local runs: project_exec of `true` through the dispatcher against a bare
// posix_spawn of /bin/sh -c true plus wait (measured side by side, one of
// each per round, so that the load of a shared machine hits both alike), and
// 1 GiB of output through the runner against cat of the same bytes to
// /dev/null.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <vector>

#include "exec/login_path.hpp"
#include "exec/exec_commands.hpp"
#include "exec/script_runner.hpp"

extern char** environ;
using namespace velto;

namespace {

class NullHost : public AppHost {
 public:
  ChannelPtr channel(std::uint32_t) override { return nullptr; }
  void emit(const std::string&, const json&) override {}
};

// The bare cost being compared against: posix_spawn of /bin/sh -c SCRIPT, then wait.
void spawn_sh_and_wait(const char* script) {
  pid_t pid;
  char a0[] = "/bin/sh", a1[] = "-c";
  char* argv[] = {a0, a1, const_cast<char*>(script), nullptr};
  posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ);
  int st;
  waitpid(pid, &st, 0);
}

double median_of(std::vector<double> xs) {
  std::sort(xs.begin(), xs.end());
  return xs.empty() ? 0 : xs[xs.size() / 2];
}

template <class F>
double seconds_of(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Each round: one bare spawn of `sh -c true` plus wait, then one project_exec
// of `true`. The reported time is project_exec's; the counters give both
// medians (microseconds) and their ratio.
void BM_ProjectExecTrueVsBareSpawn(benchmark::State& state) {
  ::signal(SIGPIPE, SIG_IGN);
  static Dispatcher* d = [] {
    auto* x = new Dispatcher();
    register_exec_commands(*x);
    return x;
  }();
  static NullHost host;
  login_path();
  CallPayload p;
  p.value = json{{"cwd", "/tmp"}, {"script", "true"}};
  std::vector<double> bare, exec;
  for (auto _ : state) {
    bare.push_back(seconds_of([] { spawn_sh_and_wait("true"); }));
    double t = seconds_of([&] {
      std::promise<Answer> done;
      d->dispatch("project_exec", p, host, [&](Answer a) { done.set_value(std::move(a)); });
      benchmark::DoNotOptimize(done.get_future().get());
    });
    exec.push_back(t);
    state.SetIterationTime(t);
  }
  state.counters["bare_us"] = median_of(bare) * 1e6;
  state.counters["exec_us"] = median_of(exec) * 1e6;
  state.counters["ratio"] = median_of(exec) / median_of(bare);
}
BENCHMARK(BM_ProjectExecTrueVsBareSpawn)->UseManualTime()->MinTime(2.0);

// The runner's own share: run_process of `true` (no dispatcher, no worker
// thread) against the same bare spawn, side by side.
void BM_RunProcessTrueVsBareSpawn(benchmark::State& state) {
  ::signal(SIGPIPE, SIG_IGN);
  login_path();
  auto cmd = build_shell_command("/tmp", std::nullopt, "true");
  std::vector<double> bare, run;
  for (auto _ : state) {
    bare.push_back(seconds_of([] { spawn_sh_and_wait("true"); }));
    double t = seconds_of([&] {
      RunRegistry reg;
      benchmark::DoNotOptimize(
          run_process(reg, std::nullopt, *cmd, std::nullopt, std::chrono::seconds(60), false, kProjectExecCap));
    });
    run.push_back(t);
    state.SetIterationTime(t);
  }
  state.counters["bare_us"] = median_of(bare) * 1e6;
  state.counters["run_us"] = median_of(run) * 1e6;
  state.counters["ratio"] = median_of(run) / median_of(bare);
}
BENCHMARK(BM_RunProcessTrueVsBareSpawn)->UseManualTime()->MinTime(2.0);

long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_Runner1GiB(benchmark::State& state) {
  ::signal(SIGPIPE, SIG_IGN);
  long before = peak_rss_kib();
  for (auto _ : state) {
    auto cmd = build_shell_command("/tmp", std::nullopt, "head -c 1073741824 /dev/zero");
    RunRegistry reg;
    auto r = run_process(reg, std::nullopt, *cmd, std::nullopt, std::chrono::seconds(600), false, kProjectExecCap);
    benchmark::DoNotOptimize(r);
  }
  state.counters["peak_rss_growth_KiB"] = static_cast<double>(peak_rss_kib() - before);
}
BENCHMARK(BM_Runner1GiB)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Cat1GiBToDevNull(benchmark::State& state) {
  for (auto _ : state) spawn_sh_and_wait("head -c 1073741824 /dev/zero | cat > /dev/null");
}
BENCHMARK(BM_Cat1GiBToDevNull)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
