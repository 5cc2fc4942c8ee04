#pragma once
// The door of the page's calls: the shell's own commands
// ("plugin:<group>|<command>") behind the page's ACL, then the dispatcher.
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "services/settings_store.hpp"

namespace velto {

// Hands one call of the page to `d`, which answers through `reply` exactly
// once. A shell command the ACL does not grant is refused with "Command {}
// not allowed by ACL", an open_url outside the allowed patterns with "Not
// allowed to open url {}"; a name nobody registered gets "Command {} not found".
void dispatch_page_call(Dispatcher& d, const std::string& cmd, CallPayload payload, AppHost& host, Reply reply);

// Writes every settings store with unsaved changes (at exit); answers those
// that could not be written.
std::vector<UnwrittenStore> flush_shell_services();

}  // namespace velto
