#pragma once
// ssh_connect, ssh_control_opts, project_exec, project_exec_kill, list_dirs.
#include "commands/dispatcher.hpp"

namespace velto {
void register_exec_commands(Dispatcher& d);
}
