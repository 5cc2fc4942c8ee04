/*
 * Collects bytes from a descriptor until a line is whole, keeping what follows it for the next
 * call.
 */
#include "mcp/line_reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/text.hpp"

namespace velto {

bool LineReader::next(std::string& line) {
  if (ended_) return false;
  for (;;) {
    auto nl = buffer_.find('\n', scanned_);
    if (nl != std::string::npos) {
      // For "ab\r\n" the feed is at 3, so `end` becomes 2 and four bytes leave the buffer.
      std::size_t end = nl;
      if (end > 0 && buffer_[end - 1] == '\r') --end;
      line.assign(buffer_, 0, end);
      buffer_.erase(0, nl + 1);
      scanned_ = 0;
      if (!is_valid_utf8(line)) {
        ended_ = true;
        return false;
      }
      return true;
    }
    // The next search starts at the new bytes, so a long line is not scanned again after each
    // read.
    scanned_ = buffer_.size();
    char chunk[65536];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended_ = true;
      // A line cut by a read error is not a whole message.
      if (n < 0 || buffer_.empty() || !is_valid_utf8(buffer_)) return false;
      line = std::move(buffer_);
      buffer_.clear();
      return true;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace velto
