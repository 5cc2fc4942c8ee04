/*
 * Tests paths against wildcard patterns and filters a newline-separated listing with them. The
 * filter decides once per listing whether whole lines or only base names are compared. Each
 * comparison builds a fresh matcher, whose recursion starts at position (0, 0) and fills a table
 * of answers as it goes.
 */
#include "remote_mcp/glob_match.hpp"

#include <cstdint>

#include "core/text.hpp"

namespace velto {
namespace {

// Backtracking matcher with a memo of (pattern position, text position), so
// that many stars cost polynomial time; a brace group's alternatives are new
// patterns, each with a matcher of its own.
class Matcher {
 public:
  // Both positions may stand one past the end, hence the extra row and column. The matcher keeps
  // views only, so both strings must outlive it.
  Matcher(std::string_view p, std::string_view t)
      : p_(p), t_(t), memo_((p.size() + 1) * (t.size() + 1), 0) {}

  bool at(std::size_t pi, std::size_t ti) {
    // One row per pattern position: with a 3-byte text a row has 4 cells, so (2, 1) is cell 9. The
    // reference survives the recursion because the table is never resized.
    std::uint8_t& m = memo_[pi * (t_.size() + 1) + ti];
    if (m) return m == 2;
    bool r = compute(pi, ti);
    m = r ? 2 : 1;
    return r;
  }

 private:
  bool compute(std::size_t pi, std::size_t ti) {
    if (pi == p_.size()) return ti == t_.size();
    char c = p_[pi];
    if (c == '?') return ti < t_.size() && t_[ti] != '/' && at(pi + 1, ti + 1);
    if (c == '*') {
      if (pi + 1 < p_.size() && p_[pi + 1] == '*') {
        if (pi + 2 < p_.size() && p_[pi + 2] == '/') {
          // "**/": zero or more whole folders.
          if (at(pi + 3, ti)) return true;
          for (std::size_t k = ti; k < t_.size(); ++k)
            if (t_[k] == '/' && at(pi + 3, k + 1)) return true;
          return false;
        }
        for (std::size_t k = ti; k <= t_.size(); ++k)
          if (at(pi + 2, k)) return true;
        return false;
      }
      for (std::size_t k = ti;; ++k) {
        if (at(pi + 1, k)) return true;
        if (k == t_.size() || t_[k] == '/') return false;
      }
    }
    if (c == '{') {
      // The first "}" closes the group, so groups do not nest. Without one, "{" falls through to
      // the literal comparison below.
      auto close = p_.find('}', pi + 1);
      if (close != std::string_view::npos) {
        std::string_view body = p_.substr(pi + 1, close - pi - 1);
        std::string_view rest = p_.substr(close + 1);
        std::string_view subject = t_.substr(ti);
        std::size_t start = 0;
        for (;;) {
          auto comma = body.find(',', start);
          std::string alt(body.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
          // What follows the group is joined to each alternative, so "{a,b}.c" is tried as "a.c"
          // and then "b.c".
          alt += rest;
          if (Matcher(alt, subject).at(0, 0)) return true;
          if (comma == std::string_view::npos) return false;
          start = comma + 1;
        }
      }
    }
    return ti < t_.size() && t_[ti] == c && at(pi + 1, ti + 1);
  }

  std::string_view p_, t_;
  std::vector<std::uint8_t> memo_;  // 0 unknown, 1 no, 2 yes
};

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  return Matcher(pattern, text).at(0, 0);
}

std::vector<std::string> collect_glob_matches(std::string_view listing, std::string_view pattern,
                                              std::size_t max) {
  if (pattern.substr(0, 2) == "./") pattern.remove_prefix(2);
  const bool whole = pattern.find('/') != std::string_view::npos;
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < listing.size() && out.size() < max) {
    auto nl = listing.find('\n', start);
    std::string_view line = listing.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // Moves on before the blank-line test, since `continue` would otherwise repeat the same line
    // forever.
    start = nl == std::string_view::npos ? listing.size() : nl + 1;
    line = trim_end(line);
    if (line.empty()) continue;
    std::string_view subject = line;
    if (!whole) {
      auto slash = line.rfind('/');
      if (slash != std::string_view::npos) subject = line.substr(slash + 1);
    }
    if (glob_match(pattern, subject)) out.emplace_back(line);
  }
  return out;
}

}  // namespace velto
