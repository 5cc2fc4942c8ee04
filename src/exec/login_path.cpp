/*
 * Learns the login shell's PATH by having the shell print it between two markers and cutting it
 * out of the output. The markers are needed because an interactive login shell may print other
 * text from its startup files. login_path runs the probe once and keeps the result.
 */
#include "exec/login_path.hpp"

#include <cstdlib>

#include "core/process.hpp"
#include "core/text.hpp"
#include "host/host_facts.hpp"

namespace velto {

std::optional<std::string> parse_login_path(std::string_view output) {
  std::string text = utf8_lossy(output);
  static constexpr std::string_view kStart = "__VELTO_PATH__";
  static constexpr std::string_view kEnd = "__VELTO_END__";
  auto a = text.find(kStart);
  if (a == std::string::npos) return std::nullopt;
  a += kStart.size();
  // Searched from behind the start marker: "__VELTO_PATH__/usr/bin:/bin__VELTO_END__" gives
  // "/usr/bin:/bin".
  auto b = text.find(kEnd, a);
  if (b == std::string::npos || b == a) return std::nullopt;
  return text.substr(a, b - a);
}

std::string probe_login_path(const std::string& shell, const std::string& fallback, std::chrono::milliseconds limit) {
  SpawnOptions o;
  o.program = shell;
  o.args = {"-ilc", std::string(kLoginPathCommand)};
  auto run = run_probe(o, limit, {}, 1 << 20);
  if (!run) return fallback;
  // Output printed before a time-out still counts.
  if (auto path = parse_login_path(run->out)) return *path;
  return fallback;
}

std::string login_shell_for_probe() { return default_shell(); }

const std::string& login_path() {
  // The static's initialiser runs once, with other threads waiting for it; the string is never
  // freed, so the returned reference stays valid.
  static const std::string* path = [] {
    const char* own = std::getenv("PATH");
    std::string fallback = own && is_valid_utf8(own) ? own : "";
    return new std::string(probe_login_path(login_shell_for_probe(), fallback));
  }();
  return *path;
}

}  // namespace velto
