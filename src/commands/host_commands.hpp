#pragma once
// default_shell, local_hostname, link_vault_read, link_vault_write.
#include "commands/dispatcher.hpp"

namespace velto {
void register_host_commands(Dispatcher& d);
}
