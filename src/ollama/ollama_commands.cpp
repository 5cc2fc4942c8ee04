#include "ollama/ollama_commands.hpp"

namespace velto {
void register_ollama_commands(Dispatcher&) {}
}  // namespace velto
