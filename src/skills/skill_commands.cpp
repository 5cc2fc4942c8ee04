/*
 * Leaves the dispatcher as it is: no command is added.
 */
#include "skills/skill_commands.hpp"

namespace velto {
void register_skill_commands(Dispatcher&) {}
}  // namespace velto
