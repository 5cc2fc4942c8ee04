#pragma once
// How the remote tools read their arguments from a tools/call request.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json_util.hpp"
#include "core/result.hpp"

namespace velto {

// A text counts only as a JSON string.
std::optional<std::string> text_arg(const json& args, const char* key);
// A number counts only as a JSON integer of 0 or more.
std::optional<std::uint64_t> number_arg(const json& args, const char* key);
// A flag is true only for JSON true.
bool flag_arg(const json& args, const char* key);
// A required text, or "falta `key`".
Result<std::string> required_text_arg(const json& args, const char* key);

}  // namespace velto
