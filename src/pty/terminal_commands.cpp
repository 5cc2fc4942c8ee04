#include "pty/terminal_commands.hpp"

namespace velto {
void register_terminal_commands(Dispatcher&) {}
}  // namespace velto
