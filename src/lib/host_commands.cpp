/*
 * Registers no command: the dispatcher passed in is left untouched.
 */
#include "lib/host_commands.hpp"

namespace velto {
void register_host_commands(Dispatcher&) {}
}  // namespace velto
