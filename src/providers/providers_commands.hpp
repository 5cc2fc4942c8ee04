/*
 * Declares the function that adds both provider commands to a dispatcher.
 */
#pragma once
// agent_status, project_files.
#include "commands/dispatcher.hpp"

namespace velto {
void register_providers_commands(Dispatcher& d);
}
