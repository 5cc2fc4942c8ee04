/*
 * Splits a leading block between "---" lines off a note, reads that block as keys with lists of
 * values, and rebuilds a note with the agent's mark in it. split_front_matter comes first and
 * returns views into the caller's text, so that text must outlive the result. The parser and the
 * marker each walk the block line by line; the marker copies the lines it keeps instead of
 * printing parsed entries, so unknown keys and nested lines survive.
 */
#include "brain/front_matter.hpp"

#include "core/text.hpp"

namespace velto {
namespace {

// Lines of `s` split at "\n", each without its "\n" and one "\r" before it;
// a final piece without "\n" counts, nothing follows a final "\n".
std::vector<std::string_view> lines_of(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t nl = s.find('\n', start);
    std::string_view line = nl == std::string_view::npos ? s.substr(start) : s.substr(start, nl - start);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

}  // namespace

SplitNote split_front_matter(std::string_view text) {
  SplitNote none{std::nullopt, text};
  if (text.size() <= 3) return none;
  std::size_t pos;
  if (text.substr(0, 4) == "---\n") {
    pos = 4;
  } else if (text.substr(0, 5) == "---\r\n") {
    pos = 5;
  } else {
    return none;
  }
  const std::size_t front_start = pos;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t line_end = nl == std::string_view::npos ? text.size() : nl + 1;
    std::string_view line = text.substr(pos, line_end - pos);
    // Trimming only the end accepts "---" followed by blanks or a line break but not an indented
    // one. For "---\na: 1\n---\nBody" the loop stops at pos 9, giving the front "a: 1\n" and the
    // body "Body".
    if (trim_end(line) == "---") {
      return SplitNote{text.substr(front_start, pos - front_start), text.substr(line_end)};
    }
    pos = line_end;
  }
  // A block that is never closed is no front matter: the whole text stays the body.
  return none;
}

std::string unquote_value(std::string_view text) {
  std::string_view t = trim(text);
  // The size check keeps a single quote character from counting as both the opening and the
  // closing one.
  if (t.size() >= 2 && ((t.front() == '"' && t.back() == '"') || (t.front() == '\'' && t.back() == '\''))) {
    t = t.substr(1, t.size() - 2);
  }
  return std::string(t);
}

std::vector<FrontMatterEntry> parse_front_matter(std::string_view front) {
  std::vector<FrontMatterEntry> entries;
  for (std::string_view line : lines_of(front)) {
    std::string_view trimmed = trim(line);
    if (trimmed.substr(0, 2) == "- ") {
      // A list item belongs to the latest entry, so one that comes before the first key is
      // dropped.
      if (!line.empty() && (line[0] == ' ' || line[0] == '-') && !entries.empty()) {
        entries.back().values.push_back(unquote_value(trimmed.substr(2)));
      }
      continue;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (!line.empty() && line[0] == ' ') continue;  // nested key
    std::string key = to_lower(trim(line.substr(0, colon)));
    if (key.empty()) continue;
    std::string_view value = trim(line.substr(colon + 1));
    FrontMatterEntry entry{std::move(key), {}};
    // A key without a value still makes an entry, which the "- " lines below it can fill.
    if (value.empty()) {
    } else if (value.size() >= 2 && value.front() == '[' && value.back() == ']') {
      std::string_view inner = value.substr(1, value.size() - 2);
      std::size_t start = 0;
      while (true) {
        std::size_t comma = inner.find(',', start);
        std::string piece = unquote_value(inner.substr(start, comma == std::string_view::npos ? inner.npos : comma - start));
        // Empty pieces are left out: "[a, , 'b']" gives a and b, and "[]" gives no values.
        if (!piece.empty()) entry.values.push_back(std::move(piece));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
    } else {
      entry.values.push_back(unquote_value(value));
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

const FrontMatterEntry* find_entry(const std::vector<FrontMatterEntry>& entries, std::string_view key) {
  // A repeated key has several entries and the first one wins. The pointer is good only while the
  // vector is neither changed nor destroyed.
  for (const auto& e : entries)
    if (e.key == key) return &e;
  return nullptr;
}

std::string quote_front_matter_value(std::string_view value) {
  bool quote = value.find_first_of("\n\"'#:[]{}") != std::string_view::npos || trim(value) != value;
  if (!quote) return std::string(value);
  std::string out = "\"";
  for (char c : value) {
    // The value has to stay on one line, and unquote_value knows no escapes, so inner double
    // quotes become single ones: a "b" is written as "a 'b'".
    if (c == '\n') {
      out += ' ';
    } else if (c == '"') {
      out += '\'';
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string mark_agent_front_matter(std::string_view content, std::string_view origin) {
  SplitNote split = split_front_matter(content);
  std::vector<std::string_view> kept;
  if (split.front) {
    // Set while inside a removed key, so that the list items and indented lines under it go with
    // it.
    bool drop = false;
    for (std::string_view line : lines_of(*split.front)) {
      if (!line.empty() && (line[0] == '-' || line[0] == ' ')) {
        if (!drop) kept.push_back(line);
        continue;
      }
      std::size_t colon = line.find(':');
      if (colon != std::string_view::npos) {
        std::string key = to_lower(trim(line.substr(0, colon)));
        if (key == "autor" || key == "origen") {
          drop = true;
          continue;
        }
      }
      drop = false;
      kept.push_back(line);
    }
  }
  // Kept lines are joined with "\n" alone, so "\r\n" endings in the block do not survive; the body
  // is appended unchanged.
  std::string out = "---\n";
  for (std::string_view line : kept) {
    out.append(line);
    out += '\n';
  }
  out += "autor: ia\norigen: ";
  out += quote_front_matter_value(origin);
  out += "\n---\n";
  out.append(split.body);
  return out;
}

}  // namespace velto
