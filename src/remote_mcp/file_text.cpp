/*
 * Does the line and text work for the file tools purely in memory: a numbered view for reading, a
 * search and replace for editing, and a line count for reports. Replacement brings text with CRLF
 * line ends down to LF, edits that, and converts back at the end, so the search text matches
 * whichever line ends it was written with.
 */
#include "remote_mcp/file_text.hpp"

#include <cstdio>
#include <vector>

#include "core/text.hpp"

namespace velto {

std::string numbered_lines(std::string_view text, std::optional<std::uint64_t> offset,
                           std::optional<std::uint64_t> limit) {
  // A UTF-8 byte order mark is not shown; a file holding nothing else counts as empty.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (text.empty()) return "(empty file)";
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    auto nl = text.find('\n', start);
    std::string_view piece = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    lines.push_back(piece);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  std::uint64_t total = lines.size();
  // "a", line feed, "b", line feed splits into three pieces, the last one empty, but has two
  // lines.
  if (text.back() == '\n') --total;  // the empty piece after a final line feed

  // Offsets 0 and 1 both start at the first line, and a limit of 0 still shows one line.
  std::uint64_t skip = offset && *offset > 0 ? *offset - 1 : 0;
  std::uint64_t count = limit ? (*limit == 0 ? 1 : *limit) : 2000;
  std::string out;
  // Comparing n - skip with count avoids the sum skip + count, which could overflow for a huge
  // limit.
  for (std::uint64_t n = skip; n < total && n - skip < count; ++n) {
    char num[32];
    std::snprintf(num, sizeof num, "%6llu\t", static_cast<unsigned long long>(n + 1));
    out += num;
    out += utf8_prefix_chars(lines[n], 2000);
    out += '\n';
  }
  // The sum is held at the maximum for the same reason. With offset 3 and limit 2 it is 4, so a
  // file of 10 lines gets the footer and one of 4 does not.
  std::uint64_t shown_end = count > UINT64_MAX - skip ? UINT64_MAX : skip + count;
  if (shown_end < total && !out.empty())
    out += "… (" + std::to_string(total) + " lines in total; use offset to read more)\n";
  // Reached when the offset lies past the last line.
  if (out.empty()) return "(the file has " + std::to_string(total) + " lines)";
  return out;
}

static std::string crlf_to_lf(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Drops a CR just when an LF follows; a lone CR is kept as content.
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += s[i];
  }
  return out;
}

static std::string lf_to_crlf(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 16);
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

Result<std::string> replace_in_text(std::string_view text, std::string_view old_text,
                                    std::string_view new_text, bool replace_all) {
  // A single CRLF anywhere makes the text count as a CRLF file.
  const bool crlf = text.find("\r\n") != std::string_view::npos;
  std::string t = crlf ? crlf_to_lf(text) : std::string(text);
  std::string o = crlf ? crlf_to_lf(old_text) : std::string(old_text);
  std::string n = crlf ? crlf_to_lf(new_text) : std::string(new_text);
  // An empty search text would match everywhere, and the search loop below would never move on.
  if (o.empty()) return make_error("old_string está vacío");

  std::vector<std::size_t> hits;
  // Matches do not overlap: "aa" in "aaaa" is found at 0 and 2.
  for (std::size_t pos = t.find(o); pos != std::string::npos; pos = t.find(o, pos + o.size()))
    hits.push_back(pos);
  if (hits.empty())
    return make_error("old_string not found in the file. Read it again and copy the text exactly.");
  if (hits.size() > 1 && !replace_all)
    return make_error("old_string appears " + std::to_string(hits.size()) +
                      " times. Add surrounding lines to make it unique, or set replace_all.");
  std::string out;
  std::size_t from = 0;
  // Copies the stretch before each hit, then the new text. Positions refer to the unchanged t, so
  // inserted text is not searched again.
  for (std::size_t pos : hits) {
    out.append(t, from, pos - from);
    out += n;
    from = pos + o.size();
    if (!replace_all) break;
  }
  out.append(t, from, std::string::npos);
  return crlf ? lf_to_crlf(out) : out;
}

std::size_t content_line_count(std::string_view content) {
  if (content.empty()) return 0;
  std::size_t n = 0;
  for (char c : content)
    if (c == '\n') ++n;
  // "a", line feed, "b" has one line feed but two lines.
  if (content.back() != '\n') ++n;
  return n;
}

}  // namespace velto
