/*
 * Registers two commands without arguments that answer with host facts as plain text.
 */
#include "host/host_commands.hpp"

#include "host/host_facts.hpp"

namespace velto {

void register_host_commands(Dispatcher& d) {
  d.add("default_shell", false, [](ArgReader&) { return answer_text(default_shell()); });
  d.add("local_hostname", false, [](ArgReader&) { return answer_text(local_hostname()); });
}

}  // namespace velto
