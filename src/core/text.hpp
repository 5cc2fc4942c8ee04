#pragma once
// UTF-8 helpers shared by every module: validation, lossy decoding, cuts at
// character boundaries, Unicode white space and lower-casing.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

// True when `s` is well-formed UTF-8 (no surrogates, no overlongs, <= U+10FFFF).
bool is_valid_utf8(std::string_view s);

// Decodes `s`, putting one U+FFFD in place of each maximal ill-formed subsequence.
std::string utf8_lossy(std::string_view s);

// The largest prefix of `s` of at most `max_bytes` bytes that ends on a character
// boundary (for valid UTF-8; invalid bytes count as one-byte characters).
std::size_t utf8_floor_boundary(std::string_view s, std::size_t max_bytes);
std::string_view utf8_cut(std::string_view s, std::size_t max_bytes);
// `s` in consecutive pieces of at most `max_bytes` bytes (at least 4), each
// ending on a character boundary; none for an empty `s`.
std::vector<std::string_view> utf8_pieces(std::string_view s, std::size_t max_bytes);

// Tool texts: longer than 30000 bytes are cut at the last boundary at or below
// byte 30000 and followed by "\n… ({} more characters cut)" with the bytes removed.
inline constexpr std::size_t kToolTextLimit = 30000;
std::string cut_tool_text(std::string text);

// Number of code points (invalid bytes count one each).
std::size_t utf8_length(std::string_view s);
// The first `n` code points of `s`.
std::string_view utf8_prefix_chars(std::string_view s, std::size_t n);

// Unicode White_Space.
bool is_unicode_space(char32_t c);
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
bool is_blank(std::string_view s);
// Whether `s` holds an ASCII control byte (0x00-0x1F, 0x7F), tab excepted
// when `allow_tab`.
bool has_control_char(std::string_view s, bool allow_tab);
// Splits on runs of White_Space, dropping empty pieces.
std::vector<std::string_view> split_whitespace(std::string_view s);
// The items with `sep` between them.
std::string join(const std::vector<std::string>& items, std::string_view sep);
// The first line (at "\n") that is not blank, trimmed.
std::optional<std::string_view> first_filled_line(std::string_view text);

// Full Unicode lower-casing (utf8proc); invalid input is decoded lossily first.
std::string to_lower(std::string_view s);

// Decode one code point at `i` (advances i); invalid bytes give U+FFFD and advance by 1.
char32_t next_code_point(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t c);

}  // namespace velto
