#pragma once
// pty_*, agents_scan, chat_*, agent_status, project_files.
#include "lib/dispatcher.hpp"

namespace velto {
void register_terminal_commands(Dispatcher& d);
}
