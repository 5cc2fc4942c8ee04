#pragma once
// skills_catalog, skill_install, skills_import, skill_delete.
#include "commands/dispatcher.hpp"

namespace velto {
void register_skills_commands(Dispatcher& d);
}
