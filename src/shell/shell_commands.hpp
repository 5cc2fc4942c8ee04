#pragma once
// The shell's commands that need the window: dialogs, the opener, the
// window's own state. Each runs on the main thread.
#include "commands/dispatcher.hpp"
#include "shell/desktop_window.hpp"

namespace velto {

void register_shell_commands(Dispatcher& d, DesktopWindow& w);

}  // namespace velto
