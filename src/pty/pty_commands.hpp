#pragma once
// pty_spawn, pty_write, pty_resize, pty_kill, agents_scan.
#include "commands/dispatcher.hpp"

namespace velto {
void register_pty_commands(Dispatcher& d);
}
