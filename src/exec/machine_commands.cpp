/*
 * Adds no commands: the registration function leaves the Dispatcher as it is.
 */
#include "exec/machine_commands.hpp"

namespace velto {
void register_machine_commands(Dispatcher&) {}
}  // namespace velto
