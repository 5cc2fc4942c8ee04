#pragma once
// brain_* commands.
#include "lib/dispatcher.hpp"

namespace velto {
void register_brain_commands(Dispatcher& d);
}
