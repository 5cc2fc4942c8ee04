#pragma once
// Reads the newline-delimited messages of a tool server's standard input.
#include <string>

namespace velto {

// Splits a byte stream into lines. A line loses its final "\n" and a "\r"
// right before it; a last line without "\n" is taken unchanged. The stream
// ends at end of input, at a read error (dropping a line it cut), and at a line
// that is not valid UTF-8.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // Stores the next line in `line`; false once the stream has ended.
  bool next(std::string& line);

 private:
  int fd_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ already known to hold no "\n"
  bool ended_ = false;
};

}  // namespace velto
