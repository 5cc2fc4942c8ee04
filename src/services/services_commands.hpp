#pragma once
// The shell's own commands that need no window ("plugin:<group>|<command>"):
// the settings store, the path service, event bookkeeping and application facts.
#include "commands/dispatcher.hpp"

namespace velto {

void register_services_commands(Dispatcher& d);

}  // namespace velto
