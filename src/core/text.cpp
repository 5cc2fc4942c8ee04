/*
 * Decodes, checks, cuts and trims UTF-8 held in byte strings. Most scans go through sequence_at,
 * which next_code_point wraps so that the position moves forward even on ill-formed bytes; the
 * loops that trim, count and split rely on this to end. The validity check repeats the same byte
 * ranges in a loop of its own, so a change to one belongs in the other. Functions that return
 * views point into the caller's bytes, which must outlive the result.
 */
#include "core/text.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace velto {
namespace {

// Length of the well-formed sequence starting at s[i], or 0 with `bad` set to
// the length of the maximal ill-formed subpart (at least 1).
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad, char32_t& cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t need;
  // Some lead bytes narrow the range of the second byte, which is what rules out overlong forms,
  // surrogates and values past U+10FFFF. After E0 it starts at A0, since E0 80 80 would spell
  // U+0000 in three bytes; after ED it stops at 9F, since ED A0 80 would be the surrogate U+D800.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // Stray continuation bytes end up here, as do C0 and C1, which could only begin overlong
    // forms, and F5 and above.
    bad = 1;
    return 0;
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    unsigned char t = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (t < l || t > h) {
      // The offending byte is not counted, because it may begin a character itself: in E2 82 41,
      // bad is 2 and decoding can resume at the 41.
      bad = k;
      return 0;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (t & 0x3F);
  }
  return need + 1;
}

// Steps `i` over ASCII bytes, eight at a time where it can.
void skip_ascii(std::string_view s, std::size_t& i) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  for (std::uint64_t w; i + 8 <= s.size(); i += 8) {
    std::memcpy(&w, s.data() + i, 8);
    // The mask tests the top bit of all eight bytes at once, whatever the byte order. The byte
    // loop below then finds the exact place, and also covers a tail shorter than eight bytes.
    if (w & kHighBits) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  // sequence_at's rules, checked in place: this runs over every note read.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (true) {
    skip_ascii(s, i);
    if (i >= n) return true;
    unsigned char c = p[i];
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // The length test comes first so that the reads after it stay inside the text: a lead with
    // need = 2 must have at least three bytes left.
    if (n - i <= need || p[i + 1] < lo || p[i + 1] > hi) return false;
    for (std::size_t k = 2; k <= need; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    i += need + 1;
  }
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Well-formed runs are copied whole; each ill-formed part becomes one U+FFFD.
  std::size_t i = 0, run = 0, bad = 0;
  char32_t cp;
  while (i < s.size()) {
    skip_ascii(s, i);
    if (i >= s.size()) break;
    std::size_t n = sequence_at(s, i, bad, cp);
    if (n == 0) {
      // run marks the first good byte not yet copied. Those bytes must go out before the
      // replacement to keep the order, and run then restarts after the bad part.
      out.append(s.data() + run, i - run);
      out += "\xEF\xBF\xBD";
      i += bad;
      run = i;
    } else {
      i += n;
    }
  }
  out.append(s.data() + run, s.size() - run);
  return out;
}

char32_t next_code_point(std::string_view s, std::size_t& i) {
  std::size_t bad = 0;
  char32_t cp = 0;
  std::size_t n = sequence_at(s, i, bad, cp);
  if (n == 0) {
    // Moves by one byte and not by bad, so counts differ from utf8_lossy: E2 82 41 gives three
    // code points here, but only two characters in the lossy text.
    i += 1;
    return 0xFFFD;
  }
  i += n;
  return cp;
}

// Expects a Unicode scalar value, since the form is chosen by size alone. U+0130 takes two bytes:
// 0xC0 | 4 and 0x80 | 0x30, that is C4 B0.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::size_t utf8_floor_boundary(std::string_view s, std::size_t max_bytes) {
  if (max_bytes >= s.size()) return s.size();
  std::size_t i = max_bytes;
  // s[i] is the first byte left out, so the cut is good once that byte is not a continuation. For
  // 61 E2 82 AC and a limit of 3, i steps from 3 to 1 and the whole character is left out. A
  // character has at most three continuation bytes; if three steps do not leave them, the text is
  // ill-formed and the cut stays at max_bytes.
  for (int steps = 0; i > 0 && steps < 3 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; ++steps) --i;
  return (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 ? max_bytes : i;
}

std::string_view utf8_cut(std::string_view s, std::size_t max_bytes) {
  return s.substr(0, utf8_floor_boundary(s, max_bytes));
}

std::vector<std::string_view> utf8_pieces(std::string_view s, std::size_t max_bytes) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    // Four bytes hold the longest character. With a limit of 2, a three-byte character at the
    // front would give a boundary of 0 and no progress.
    std::size_t n = utf8_floor_boundary(s, std::max<std::size_t>(max_bytes, 4));
    if (n == 0) n = 1;
    out.push_back(s.substr(0, n));
    s.remove_prefix(n);
  }
  return out;
}

std::string cut_tool_text(std::string text) {
  if (text.size() <= kToolTextLimit) return text;
  std::size_t keep = utf8_floor_boundary(text, kToolTextLimit);
  std::size_t removed = text.size() - keep;
  text.resize(keep);
  // The notice is added after the kept bytes, so the result can be somewhat longer than
  // kToolTextLimit.
  text += "\n\xE2\x80\xA6 (" + std::to_string(removed) + " more characters cut)";
  return text;
}

std::size_t utf8_length(std::string_view s) {
  std::size_t i = 0, n = 0;
  while (i < s.size()) {
    next_code_point(s, i);
    ++n;
  }
  return n;
}

std::string_view utf8_prefix_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  while (i < s.size() && n > 0) {
    next_code_point(s, i);
    --n;
  }
  return s.substr(0, i);
}

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    // Decodes with a copy of the position, so the first character that is not a space is looked at
    // but stays in the result.
    if (!is_unicode_space(next_code_point(s, j))) break;
    i = j;
  }
  return s.substr(i);
}

bool has_control_char(std::string_view s, bool allow_tab) {
  // Bytes can be tested singly, because every byte of a multi-byte character is 0x80 or above.
  for (unsigned char c : s)
    if ((c < 0x20 || c == 0x7F) && !(allow_tab && c == '\t')) return true;
  return false;
}

std::string_view trim_end(std::string_view s) {
  // Walk forward, remembering the end of the last non-space character.
  std::size_t i = 0, end = 0;
  while (i < s.size()) {
    char32_t c = next_code_point(s, i);
    if (!is_unicode_space(c)) end = i;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

bool is_blank(std::string_view s) { return trim(s).empty(); }

std::vector<std::string_view> split_whitespace(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    std::size_t at = i;
    char32_t c = next_code_point(s, i);
    if (is_unicode_space(c)) {
      // at was taken before decoding, so the piece ends ahead of the space, however many bytes
      // that space has.
      if (start != std::string_view::npos) out.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

std::optional<std::string_view> first_filled_line(std::string_view text) {
  while (true) {
    auto nl = text.find('\n');
    // On the last line nl is npos and substr takes all that is left. Trimming also drops the
    // carriage return of a CRLF ending.
    std::string_view line = trim(text.substr(0, nl));
    if (!line.empty()) return line;
    if (nl == std::string_view::npos) return std::nullopt;
    text.remove_prefix(nl + 1);
  }
}

std::string to_lower(std::string_view s) {
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  std::string valid = is_valid_utf8(s) ? std::string(s) : utf8_lossy(s);
  std::string out;
  out.reserve(valid.size());
  std::size_t i = 0;
  while (i < valid.size()) {
    char32_t c = next_code_point(valid, i);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      continue;
    }
    if (c == 0x130) {  // İ lowers to i + combining dot above
      out += "i\xCC\x87";
      continue;
    }
    // utf8proc_tolower maps one code point to one, which is why U+0130, with its two-part result,
    // is handled above. Byte lengths may change: the three-byte Kelvin sign U+212A becomes a plain
    // k.
    append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
  }
  return out;
}

}  // namespace velto
