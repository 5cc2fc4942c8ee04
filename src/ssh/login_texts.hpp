#pragma once
// What the person reads when a remote login, rather than the work it was
// meant to start, is what failed: it did not answer in time, or it ended
// with a code of its own.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

// "con código 3", or "por una señal" when a signal ended the process.
std::string exit_code_words(std::optional<int> code);

// "El inicio de sesión en {target} no respondió en {n} s: …".
std::string login_no_answer_text(std::string_view target, std::chrono::seconds limit);

// "El inicio de sesión en {target} terminó con código {n} antes de …".
std::string login_ended_text(std::string_view target, std::optional<int> code);

// `lead`, then `detail` on the lines below when it is not empty.
std::string with_detail(std::string lead, std::string_view detail);

}  // namespace velto
