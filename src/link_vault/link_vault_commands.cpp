/*
 * Puts the link vault behind two dispatcher commands that use the system credential store and turn
 * its failures into error answers.
 */
#include "link_vault/link_vault_commands.hpp"

#include "link_vault/link_vault.hpp"

namespace velto {

void register_link_vault_commands(Dispatcher& d) {
  d.add("link_vault_read", false, [](ArgReader&) {
    auto r = link_vault_read(system_credential_store());
    if (!r) return answer_error(r.error());
    // No stored item answers null; an empty stored text still answers as text.
    return r.value() ? answer_text(*r.value()) : answer_null();
  });
  d.add("link_vault_write", false, [](ArgReader& a) {
    std::string data = a.text("data");
    auto s = link_vault_write(system_credential_store(), data);
    return s ? answer_null() : answer_error(s.error());
  });
}

}  // namespace velto
