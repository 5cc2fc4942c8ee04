/*
 * Cuts a descriptor's bytes into lines through a growing buffer: each call looks for a newline in
 * what it already holds and reads more only when there is none, so bytes after a line wait for the
 * next call.
 */
#include "brain_mcp/line_reader.hpp"

#include <unistd.h>

#include <cerrno>

#include "core/text.hpp"

namespace velto {

std::optional<std::string> FdLineReader::next() {
  while (!done_) {
    std::size_t nl = buffer_.find('\n', scanned_);
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl + 1);
      buffer_.erase(0, nl + 1);
      scanned_ = 0;
      if (!is_valid_utf8(line)) {
        done_ = true;
        return std::nullopt;
      }
      line.pop_back();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // These bytes hold no newline, so the next search starts after them.
    scanned_ = buffer_.size();
    char chunk[65536];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      done_ = true;
      if (n < 0 || buffer_.empty() || !is_valid_utf8(buffer_)) return std::nullopt;
      std::string last = std::move(buffer_);
      buffer_.clear();
      return last;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

}  // namespace velto
