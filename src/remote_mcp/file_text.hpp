#pragma once
// The text work of the file tools that runs on this computer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace velto {

// Read's numbered view of a file: lines from `offset` (1-based), `limit`
// lines (default 2000), each cut to 2000 characters, with the footers.
std::string numbered_lines(std::string_view text, std::optional<std::uint64_t> offset,
                           std::optional<std::uint64_t> limit);

// Replaces `old_text` by `new_text` (once, or every time with `replace_all`);
// a CRLF file is matched and written back with CRLF line ends.
Result<std::string> replace_in_text(std::string_view text, std::string_view old_text,
                                    std::string_view new_text, bool replace_all);

// Lines of written content: a last piece without "\n" counts, an empty one does not.
std::size_t content_line_count(std::string_view content);

}  // namespace velto
