#pragma once
// JSON helpers: the one non-throwing dump, a non-throwing parse, and the
// descriptions of values used in argument error texts.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace velto {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Compact output; invalid UTF-8 in strings is replaced, never thrown.
std::string dump(const json& j);
std::string dump(const ojson& j);
// A JSON string literal for `s` (invalid UTF-8 replaced).
std::string json_string(std::string_view s);
// The same literal appended to `out`.
void append_json_string(std::string& out, std::string_view s);

// Parses `text`; on failure returns nullopt and, when given, sets `error`.
std::optional<json> parse_json(std::string_view text, std::string* error = nullptr);

// "null", "boolean `true`", "integer `-1`", "floating point `3.0`",
// "string \"x\"", "sequence", "map".
std::string describe_value(const json& j);

}  // namespace velto
