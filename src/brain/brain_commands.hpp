/*
 * Declares the call that adds these commands to a dispatcher.
 */
#pragma once
// brain_* commands.
#include "commands/dispatcher.hpp"

namespace velto {
void register_brain_commands(Dispatcher& d);
}
