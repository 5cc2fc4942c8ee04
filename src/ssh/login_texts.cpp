/*
 * Builds the Spanish messages for a failed remote login; both login texts give the same advice on
 * start-up files, and with_detail can add the remote's own output below.
 */
#include "ssh/login_texts.hpp"

#include "core/text.hpp"

namespace velto {

namespace {
constexpr std::string_view kStartFiles = "revisa sus archivos de inicio (~/.bashrc, ~/.profile…)";
}

std::string exit_code_words(std::optional<int> code) {
  return code ? "con código " + std::to_string(*code) : std::string("por una señal");
}

std::string login_no_answer_text(std::string_view target, std::chrono::seconds limit) {
  return "El inicio de sesión en " + std::string(target) + " no respondió en " + std::to_string(limit.count()) +
         " s: " + std::string(kStartFiles) + ", alguno puede quedarse esperando.";
}

std::string login_ended_text(std::string_view target, std::optional<int> code) {
  return "El inicio de sesión en " + std::string(target) + " terminó " + exit_code_words(code) +
         " antes de empezar el trabajo: " + std::string(kStartFiles) + ".";
}

std::string with_detail(std::string lead, std::string_view detail) {
  // Trimmed before the test, so a detail of blanks or newlines adds no empty line.
  std::string_view d = trim(detail);
  if (d.empty()) return lead;
  lead += '\n';
  lead += d;
  return lead;
}

}  // namespace velto
