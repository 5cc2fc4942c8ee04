/*
 * Fills the given dispatcher by handing it to the registration function of each area included
 * here, one after another. An area added later needs both its include and its call in this list;
 * the header alone registers nothing.
 */
#include "brain/brain_commands.hpp"
#include "chat/chat_commands.hpp"
#include "commands/dispatcher.hpp"
#include "exec/exec_commands.hpp"
#include "host/host_commands.hpp"
#include "link_vault/link_vault_commands.hpp"
#include "ollama/ollama_commands.hpp"
#include "providers/providers_commands.hpp"
#include "pty/pty_commands.hpp"
#include "services/services_commands.hpp"
#include "skills/skills_commands.hpp"

namespace velto {

void register_all_commands(Dispatcher& d) {
  register_pty_commands(d);
  register_chat_commands(d);
  register_providers_commands(d);
  register_ollama_commands(d);
  register_exec_commands(d);
  register_brain_commands(d);
  register_skills_commands(d);
  register_host_commands(d);
  register_link_vault_commands(d);
  register_services_commands(d);
}

}  // namespace velto
