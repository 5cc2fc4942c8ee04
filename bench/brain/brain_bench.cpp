// Brain speed over vaults of 1,000 to 50,000 notes of about 2 KB, each with a
// few [[links]]: brain_search (against `rg -i -l` over the same folder),
// brain_list (against `rg -c '\[\['`, which reads every note and finds its
// links' openings), and how soon `velto --mcp-brain` answers `initialize`
// after it starts.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "brain/brain_commands.hpp"
#include "brain_mcp/brain_server.hpp"
#include "core/process.hpp"

namespace {

namespace fs = std::filesystem;

const char* kWords[] = {"proyecto", "decisión", "servidor", "cliente", "pago", "factura", "despliegue", "prueba",
                        "usuario", "código", "canción", "camión", "datos", "red", "memoria", "nota"};

// A vault of `n` notes of about 2 KB, made once per size and kept for the run.
const fs::path& vault_of(int n) {
  // `made` is constructed before the cleanup handler is registered, and exit work runs in reverse
  // order, so the handler still finds the map alive.
  static std::map<int, fs::path> made;
  static bool cleanup = [] {
    std::atexit([] {
      std::error_code ec;
      for (auto& [n, dir] : made) fs::remove_all(dir, ec);
    });
    return true;
  }();
  (void)cleanup;
  auto it = made.find(n);
  if (it != made.end()) return it->second;
  // mkdtemp writes its chosen suffix over the X's, so the template has to be a writable array, not
  // a string literal.
  char tmpl[] = "/tmp/velto-brain-bench-XXXXXX";
  fs::path root = mkdtemp(tmpl);
  // The fixed seed gives a size the same words and links on every run, which keeps timings
  // comparable.
  std::mt19937 rng(42);
  for (int i = 0; i < n; ++i) {
    // Note 10 goes to Proyectos/p3/d10 (10 % 3 is 1, 10 % 7 is 3), note 9 to Global/d9.
    fs::path dir = root / (i % 3 == 0 ? "Global" : "Proyectos/p" + std::to_string(i % 7)) / ("d" + std::to_string(i % 50));
    fs::create_directories(dir);
    std::string text = "---\ntags: [bench, n" + std::to_string(i % 10) + "]\n---\n";
    while (text.size() < 2048) {
      text += kWords[rng() % 16];
      text += (rng() % 12 == 0) ? "\n" : " ";
      // Three links a note on average, most by title, some by path, some to no note.
      if (rng() % 100 < 3) {
        int to = static_cast<int>(rng() % static_cast<unsigned>(n));
        int way = static_cast<int>(rng() % 10);
        // Of ten values, 0 names a title that no note has, 1 gives folder, title and alias, and
        // the other eight give the title alone. With `to` = 120, way 1 writes `[[d20/Nota
        // 120|ver]]`; `d20` follows the folder rule above.
        text += way == 0   ? "[[Falta " + std::to_string(to) + "]] "
                : way == 1 ? "[[d" + std::to_string(to % 50) + "/Nota " + std::to_string(to) + "|ver]] "
                           : "[[Nota " + std::to_string(to) + "]] ";
      }
    }
    // The word is not in kWords, so only these notes hold it: 0, 97, ... 970, or 11 of 1,000. It
    // comes last, so a front-to-back search reads the whole note before it matches.
    if (i % 97 == 0) text += " aguja";
    std::ofstream(dir / ("Nota " + std::to_string(i) + ".md")) << text;
  }
  // Stored only once the vault is complete. Map nodes do not move, so references already handed
  // out for other sizes stay valid.
  return made.emplace(n, root).first->second;
}

class NoPage : public velto::AppHost {
 public:
  velto::ChannelPtr channel(std::uint32_t) override { return nullptr; }
  void emit(const std::string&, const velto::json&) override {}
};

// The brain's commands, registered once for every benchmark.
velto::Dispatcher* brain_dispatcher() {
  static velto::Dispatcher* d = [] {
    auto* d = new velto::Dispatcher();
    velto::register_brain_commands(*d);
    return d;
  }();
  return d;
}

// The vault and the payload are made before the loop, so writing up to 50,000 files stays out of
// the timing.
void BM_BrainSearch(benchmark::State& state) {
  const fs::path& root = vault_of(static_cast<int>(state.range(0)));
  velto::Dispatcher* d = brain_dispatcher();
  NoPage host;
  velto::CallPayload payload;
  payload.value = velto::json{{"vault", root.string()}, {"query", "aguja"}};
  for (auto _ : state) {
    velto::Answer answer;
    // `answer` is read right after this call without waiting, so the callback has to run before
    // dispatch returns.
    d->dispatch("brain_search", payload, host, [&](velto::Answer a) { answer = std::move(a); });
    if (!answer.ok) state.SkipWithError(answer.json.c_str());
    benchmark::DoNotOptimize(answer);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BrainSearch)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_RipgrepList(benchmark::State& state) {
  const fs::path& root = vault_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    velto::SpawnOptions o;
    o.program = "rg";
    // Each round starts a new rg, so process start is part of this time, unlike the in-process
    // search above.
    o.args = {"-i", "-l", "aguja", root.string()};
    auto out = velto::run_probe(o, std::chrono::seconds(60));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_RipgrepList)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_BrainList(benchmark::State& state) {
  const fs::path& root = vault_of(static_cast<int>(state.range(0)));
  velto::Dispatcher* d = brain_dispatcher();
  NoPage host;
  velto::CallPayload payload;
  payload.value = velto::json{{"vault", root.string()}};
  std::size_t bytes = 0;
  for (auto _ : state) {
    velto::Answer answer;
    d->dispatch("brain_list", payload, host, [&](velto::Answer a) { answer = std::move(a); });
    if (!answer.ok) state.SkipWithError(answer.json.c_str());
    bytes = answer.json.size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["answer_kb"] = static_cast<double>(bytes) / 1024;
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BrainList)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_RipgrepCountLinks(benchmark::State& state) {
  const fs::path& root = vault_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    velto::SpawnOptions o;
    o.program = "rg";
    // The regex `\[\[` matches a literal `[[`. With -c, rg counts matching lines, so two links on
    // one line count once.
    o.args = {"-c", "\\[\\[", root.string()};
    auto out = velto::run_probe(o, std::chrono::seconds(60));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_RipgrepCountLinks)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// From the start of the process to the whole `initialize` answer.
void BM_McpBrainInitialize(benchmark::State& state) {
  const fs::path& root = vault_of(1000);
  const std::string request = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})" "\n";
  for (auto _ : state) {
    velto::SpawnOptions o;
    o.program = VELTO_BINARY_DIR "/src/app/velto";
    o.args = {"--mcp-brain", root.string(), "-", "Bench"};
    o.pipe_stdin = o.pipe_stdout = true;
    auto child = velto::spawn_process(o);
    if (!child.ok()) {
      state.SkipWithError(child.error().c_str());
      break;
    }
    (void)!write((*child)->stdin_fd, request.data(), request.size());
    std::string out;
    char buf[65536];
    // The answer may come in several reads, so they are gathered until a newline shows that it is
    // whole; end of stream or a read error also ends the loop.
    while (out.find('\n') == std::string::npos) {
      ssize_t n = read((*child)->stdout_fd, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    // Shutdown is left out of the timing. Stdin is closed before the wait, so that the child sees
    // the end of its input.
    state.PauseTiming();
    (*child)->close_stdin();
    (*child)->wait();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_McpBrainInitialize)->Unit(benchmark::kMillisecond);

// The server's own share of the answer: the session, the folders and the
// `initialize` answer (instructions with the note listing), without process start.
void BM_InitializeInProcess(benchmark::State& state) {
  // Arg 0 picks a fixed folder for which no notes are generated, as a base to compare the filled
  // vaults with.
  fs::path root = state.range(0) ? vault_of(static_cast<int>(state.range(0))) : fs::temp_directory_path() / "velto-brain-bench-empty";
  const std::string request = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})";
  for (auto _ : state) {
    velto::BrainSession session = velto::open_brain_session(root.string(), std::nullopt, "Bench");
    if (!velto::ensure_vault_folders(session.root).ok()) state.SkipWithError("folders");
    benchmark::DoNotOptimize(velto::handle_brain_request(session, request));
  }
}
BENCHMARK(BM_InitializeInProcess)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

// This main returns normally, so the atexit handler set in vault_of gets to remove the vaults.
BENCHMARK_MAIN();
