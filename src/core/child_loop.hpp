#pragma once
// One poll loop that carries a started child to its end: it writes the
// child's input, reads both of its outputs, notices its end through its
// process descriptor, and wakes on a descriptor when a kill is asked from
// another thread. It neither sleeps nor starts threads.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/process.hpp"
#include "core/result.hpp"

namespace velto {

// Output is read in chunks of this size.
inline constexpr std::size_t kOutputChunk = 8192;

// The bytes kept of one output stream.
struct CapturedOutput {
  explicit CapturedOutput(std::size_t most) : keep(most) {}
  std::size_t keep;       // most bytes kept; the rest is read and dropped
  std::string bytes;      // what was kept
  bool overflow = false;  // a chunk arrived when `keep` bytes were already held
};

// When and how the loop ends the child.
struct ChildLoopLimits {
  std::chrono::steady_clock::time_point deadline;  // once past it, `kill` is called (once) and the run timed out
  std::chrono::milliseconds abandon_grace{0};      // after a kill and the child's end, output still held open is given up this much later
  int wake_fd = -1;                                // readable when `killed` may have changed; drained by the loop
  std::function<void()> kill;                      // ends the child (with its group where it leads one)
  std::function<bool()> killed;                    // whether a kill was asked from elsewhere
  // When set, asked once (instead of `kill`) as soon as a kill is due, by the
  // deadline or from elsewhere: ends the child's work by other means, so that
  // the child can end on its own with all it was sent. When it says so, `kill`
  // follows only if the child is still running `stop_grace` later; otherwise at once.
  std::function<bool()> stop;
  std::chrono::milliseconds stop_grace{0};
  // When set, a due `stop` waits, reading output meanwhile, until this says
  // the stop can be asked (what it needs has been read), at most `stop_grace`.
  std::function<bool()> stop_ready;
  // The input pipe stays open once `input` is written, until the loop returns.
  bool keep_input_open = false;
};

// How the loop ended.
struct ChildLoopEnd {
  bool timed_out = false;  // the deadline passed and the kill was sent
  bool abandoned = false;  // output still held open (by leftovers) was given up
};

// Keeps the first `keep` bytes of `chunk` that still fit in `into`; a chunk
// that comes when `into` is already full only sets the overflow flag.
void keep_chunk(CapturedOutput& into, std::string_view chunk);

// Drives `child` until both of its outputs have closed (or were given up) and
// it has ended. The child is not reaped, so its pid and process group stay
// reserved for a kill of anything it left running. Its input pipe, when open,
// gets `input` and is then closed (write errors are ignored: the child may
// have ended or closed its input). A read error ends that stream as at its
// end. The output descriptors are closed when the loop returns. Errors: a
// failed end check or poll (the system's text).
Result<ChildLoopEnd> run_child_loop(Child& child, std::string_view input, CapturedOutput& out, CapturedOutput& err,
                                    const ChildLoopLimits& limits);

}  // namespace velto
