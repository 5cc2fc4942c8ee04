#include "services/shell_services.hpp"

#include <optional>

#include "services/shell_acl.hpp"

namespace velto {

namespace {

bool is_shell_command(const std::string& cmd) { return cmd.rfind("plugin:", 0) == 0; }

// The refusal of an open_url whose address the opener may not open. It is
// checked here, before whoever serves the command, so that every side refuses
// the same URLs.
std::optional<Answer> refused_url(const std::string& cmd, const CallPayload& payload, AppHost& host) {
  std::optional<Answer> refused;
  run_handler(
      [](ArgReader& a) -> Answer {
        auto url = a.text("url");
        auto with = a.opt_text("with");
        if (!opener_url_allowed(url)) return answer_error(not_allowed_to_open(url, with));
        return answer_null();
      },
      cmd, payload, host, [&](Answer a) {
        if (!a.ok) refused = std::move(a);
      });
  return refused;
}

}  // namespace

void dispatch_page_call(Dispatcher& d, const std::string& cmd, CallPayload payload, AppHost& host, Reply reply) {
  if (is_shell_command(cmd)) {
    if (!shell_command_allowed(cmd)) return reply(answer_error(not_allowed_by_acl(cmd)));
    if (cmd == "plugin:opener|open_url")
      if (auto refused = refused_url(cmd, payload, host)) return reply(std::move(*refused));
  }
  if (!d.dispatch(cmd, std::move(payload), host, reply)) reply(answer_error(command_not_found(cmd)));
}

std::vector<UnwrittenStore> flush_shell_services() { return StoreRegistry::instance().flush(); }

}  // namespace velto
