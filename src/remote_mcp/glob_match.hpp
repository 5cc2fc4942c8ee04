#pragma once
// The wildcard matcher of the Glob tool: "?", "*", "**", "**/" and "{a,b}"
// groups, on bytes, case-sensitive.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

bool glob_match(std::string_view pattern, std::string_view text);

// The listing's lines that match `pattern` (by base name when the pattern has
// no "/"), in listing order, at most `max`.
std::vector<std::string> collect_glob_matches(std::string_view listing, std::string_view pattern,
                                              std::size_t max);

}  // namespace velto
