#pragma once
// Cuts a body into lines as its pieces arrive, keeping at most one line.
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

class LineSplitter {
 public:
  explicit LineSplitter(std::size_t max_line) : max_line_(max_line) {}

  // Calls `on_line(std::string_view) -> bool` for each line that `piece`
  // completes, without its "\n" (nor a "\r" just before it). Returns false
  // when `on_line` returned false, or when a line grew beyond the bound
  // (overflowed() then tells).
  template <class F>
  bool feed(std::string_view piece, F&& on_line) {
    while (!piece.empty()) {
      const void* nl = std::memchr(piece.data(), '\n', piece.size());
      if (!nl) {
        if (pending_.size() + piece.size() > max_line_) return overflow();
        pending_.append(piece);
        return true;
      }
      std::size_t n = static_cast<const char*>(nl) - piece.data();
      std::string_view line;
      if (pending_.empty()) {
        line = piece.substr(0, n);
      } else {
        if (pending_.size() + n > max_line_) return overflow();
        pending_.append(piece.substr(0, n));
        line = pending_;
      }
      if (line.size() > max_line_) return overflow();
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      bool go_on = on_line(line);
      pending_.clear();
      if (!go_on) return false;
      piece.remove_prefix(n + 1);
    }
    return true;
  }

  // The last line when the body did not end with "\n".
  std::optional<std::string> finish() {
    if (pending_.empty()) return std::nullopt;
    std::string last;
    last.swap(pending_);
    return last;
  }

  bool overflowed() const { return overflowed_; }

 private:
  bool overflow() {
    overflowed_ = true;
    pending_.clear();
    return false;
  }

  std::size_t max_line_;
  std::string pending_;
  bool overflowed_ = false;
};

}  // namespace velto
