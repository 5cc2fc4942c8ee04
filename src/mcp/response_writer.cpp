/*
 * Writes whole messages, one at a time, to a shared output until it is closed.
 */
#include "mcp/response_writer.hpp"

#include <string>

#include "core/process.hpp"

namespace velto {

void send_response(ResponseWriter& out, json message) {
  // Serialized before locking, so other threads wait only for the write.
  std::string line = dump(message);
  line += '\n';
  message = json();
  std::lock_guard<std::mutex> lock(out.mu);
  if (out.closed) return;
  (void)write_all(out.fd, line.data(), line.size());
}

void close_responses(ResponseWriter& out) {
  std::lock_guard<std::mutex> lock(out.mu);
  out.closed = true;
}

}  // namespace velto
