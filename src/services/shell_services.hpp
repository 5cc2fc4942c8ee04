#pragma once
// The shell's own commands that need no window: the settings store, the path
// service, event bookkeeping and application facts, behind the page's ACL.
#include <functional>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "services/settings_store.hpp"

namespace velto {

// True for a shell command name ("plugin:<group>|<command>").
bool is_shell_command(const std::string& cmd);

// Handles the shell command `cmd`. A command the ACL does not grant is
// rejected with "Command {} not allowed by ACL"; an open_url outside the
// allowed patterns with "Not allowed to open url {}". Returns true when
// `reply` was called (exactly once), false when the command is granted but
// must be served by the window side (dialogs, opener, window commands).
bool dispatch_shell_service(const std::string& cmd, const CallPayload& payload, AppHost& host,
                            std::function<void(Answer)> reply);

// Writes every settings store with unsaved changes (at exit); answers those
// that could not be written.
std::vector<UnwrittenStore> flush_shell_services();

}  // namespace velto
