/*
 * Turns the given address into the base that request paths are appended to, or into an error text;
 * missing, blank or slash-only input gives the default.
 */
#include "ollama/ollama_url.hpp"

#include <string_view>

#include "core/text.hpp"

namespace velto {

namespace {

bool is_control(char32_t c) { return c <= 31 || (c >= 127 && c <= 159); }

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

Result<std::string> normalize_ollama_url(const std::optional<std::string>& url) {
  if (!url) return std::string(kDefaultOllamaUrl);
  std::string_view s = trim(*url);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  if (s.empty()) return std::string(kDefaultOllamaUrl);
  if (starts_with(s, "https://")) return make_error("Velto solo se conecta a Ollama por http://");
  const Error wrong = make_error("La dirección debe empezar por http://");
  if (!starts_with(s, "http://")) return wrong;
  // next_code_point moves i forward, so the loop has no step.
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = next_code_point(s, i);
    if (is_unicode_space(c) || is_control(c)) return wrong;
  }
  return std::string(s);
}

}  // namespace velto
