/*
 * Finds the user's shell and a name for this computer, trying one source after another and ending
 * with a fixed text.
 */
#include "host/host_facts.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "core/process.hpp"
#include "core/text.hpp"

namespace velto {

std::string default_shell() {
  if (const char* s = std::getenv("SHELL"); s && is_valid_utf8(s)) return s;
  // An account with an empty shell field falls through to "/bin/sh".
  if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_shell && pw->pw_shell[0] && is_valid_utf8(pw->pw_shell))
    return pw->pw_shell;
  return "/bin/sh";
}

std::optional<std::string> run_program_trimmed(const std::string& program, const std::vector<std::string>& args,
                                               std::chrono::milliseconds limit) {
  SpawnOptions o;
  o.program = program;
  o.args = args;
  auto r = run_probe(o, limit, {}, 1 << 20);
  // Output cut short by a time-out is dropped here, unlike in probe_login_path; the exit code is
  // not looked at.
  if (!r || r->timed_out) return std::nullopt;
  std::string text(trim(utf8_lossy(r->out)));
  if (text.empty()) return std::nullopt;
  return text;
}

std::string local_hostname() {
  // Without a pretty name set the output is empty, which counts as no answer, so hostname is asked
  // next.
  if (auto pretty = run_program_trimmed("hostnamectl", {"--pretty"})) return *pretty;
  if (auto name = run_program_trimmed("hostname", {})) return *name;
  return "Este equipo";
}

}  // namespace velto
