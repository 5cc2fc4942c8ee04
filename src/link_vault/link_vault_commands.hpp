/*
 * Declares the call that adds the link vault commands.
 */
#pragma once
// link_vault_read, link_vault_write.
#include "commands/dispatcher.hpp"

namespace velto {
void register_link_vault_commands(Dispatcher& d);
}
