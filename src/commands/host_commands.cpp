/*
 * Registers the shell, host name and link vault commands as fast ones, so they run on the calling
 * thread and hold it until done.
 */
#include "commands/host_commands.hpp"

#include "commands/host_facts.hpp"
#include "commands/link_vault.hpp"

namespace velto {

void register_host_commands(Dispatcher& d) {
  d.add("default_shell", false, [](ArgReader&) { return answer_text(default_shell()); });
  d.add("local_hostname", false, [](ArgReader&) { return answer_text(local_hostname()); });
  d.add("link_vault_read", false, [](ArgReader&) {
    auto r = link_vault_read(system_credential_store());
    if (!r) return answer_error(r.error());
    // An empty result is no failure: the page gets null, distinct from an error.
    return r.value() ? answer_text(*r.value()) : answer_null();
  });
  d.add("link_vault_write", false, [](ArgReader& a) {
    std::string data = a.text("data");
    auto s = link_vault_write(system_credential_store(), data);
    return s ? answer_null() : answer_error(s.error());
  });
}

}  // namespace velto
