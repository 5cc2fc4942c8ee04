#pragma once
// The base address of the local model server, as the interface gives it.
#include <optional>
#include <string>

#include "core/result.hpp"

namespace velto {

inline constexpr const char* kDefaultOllamaUrl = "http://localhost:11434";

// Trimmed, trailing "/" removed, empty meaning the default; only plain
// http:// addresses without white space or control characters pass.
Result<std::string> normalize_ollama_url(const std::optional<std::string>& url);

}  // namespace velto
