#pragma once
// Standard base64 (RFC 4648, with padding).
#include <optional>
#include <string>
#include <string_view>

namespace velto {

std::string base64_encode(std::string_view data);
// Decodes padded or unpadded base64; ASCII white space is skipped; nullopt on other bytes.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace velto
