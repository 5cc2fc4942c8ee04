#pragma once
// The lock-guarded standard output of a tool server.
#include <mutex>

#include "core/json_util.hpp"

namespace velto {

// One output stream behind one mutex: every message is written while holding it.
struct ResponseWriter {
  explicit ResponseWriter(int fd_ = 1) : fd(fd_) {}
  std::mutex mu;
  int fd;
  bool closed = false;  // set by close_responses; later messages are dropped
};

// Writes `message` as compact JSON and one line feed, in one write, under the
// lock. Write failures are ignored.
void send_response(ResponseWriter& out, json message);

// Ends the output for good: takes the lock, drops every later message, and
// returns once no message is being written.
void close_responses(ResponseWriter& out);

}  // namespace velto
