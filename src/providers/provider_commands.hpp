/*
 * Declares a registration function that takes the dispatcher by reference.
 */
#pragma once
// agent_status, project_files.
#include "lib/dispatcher.hpp"

namespace velto {
void register_provider_commands(Dispatcher& d);
}
