#pragma once
// The desktop application: the GTK/WebKit window over the dispatcher.
#include "commands/dispatcher.hpp"

namespace velto {
// Runs the window's event loop until the application quits; returns the exit status.
int run_desktop(int argc, char** argv, Dispatcher& dispatcher);
}
