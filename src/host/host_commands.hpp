/*
 * Declares the function that adds the host commands to a Dispatcher.
 */
#pragma once
// default_shell, local_hostname.
#include "commands/dispatcher.hpp"

namespace velto {
void register_host_commands(Dispatcher& d);
}
