/*
 * Spreads calls over at most eight threads, the calling one included, and returns when all are
 * done. Threads share one `fn` and take indexes from an atomic counter, so `fn` must allow
 * simultaneous calls in any order.
 */
#pragma once
// Runs fn(i) for i in [0, n) on a few threads; for work over every note.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace velto {

template <class Fn>
void parallel_for(std::size_t n, Fn fn, std::size_t min_per_thread = 256) {
  std::size_t threads = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), 8);
  // With the default minimum, 1000 items get 1000 / 256 = 3 threads at most.
  threads = std::min(threads, std::max<std::size_t>(1, n / min_per_thread));
  if (threads <= 1) {
    for (std::size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    constexpr std::size_t kChunk = 32;
    // Each fetch_add claims 32 indexes for one thread; the last chunk is cut at n.
    for (std::size_t start; (start = next.fetch_add(kChunk)) < n;)
      for (std::size_t i = start; i < std::min(n, start + kChunk); ++i) fn(i);
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
}

}  // namespace velto
