#pragma once
// Reads a descriptor line by line for the brain tool server.
#include <optional>
#include <string>

namespace velto {

class FdLineReader {
 public:
  explicit FdLineReader(int fd) : fd_(fd) {}
  // The next line with its "\n" (and a "\r" before it) removed; a last line
  // without "\n" as it is. None at end of input, on a read error, and for a
  // line that is not valid UTF-8 (which ends the input for good).
  std::optional<std::string> next();

 private:
  int fd_;
  std::string buffer_;
  std::size_t scanned_ = 0;
  bool done_ = false;
};

}  // namespace velto
