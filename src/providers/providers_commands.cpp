/*
 * Registers two commands that fail in different ways: agent_status puts a failure into the "error"
 * field of a normal record, while project_files answers with an error. Both accept an optional
 * remote machine.
 */
#include "providers/providers_commands.hpp"

#include "providers/agent_status.hpp"
#include "providers/project_files.hpp"

namespace velto {

void register_providers_commands(Dispatcher& d) {
  d.add("agent_status", true, [](ArgReader& a) -> Answer {
    std::string agent = a.text("agent");
    std::optional<Remote> remote = a.opt_remote();
    AgentStatus status;
    try {
      auto probed = probe_agent_status(system_status_platform(), agent, remote);
      if (probed) status = probed.value();
      else status.error = probed.error();
    } catch (const std::exception& e) {
      // Back to the defaults, so no half-filled status goes out beside the error.
      status = AgentStatus{};
      status.error = e.what();
    }
    return answer_record(agent_status_json(status));
  });
  d.add("project_files", true, [](ArgReader& a) -> Answer {
    std::string cwd = a.text("cwd");
    std::optional<Remote> remote = a.opt_remote();
    auto files = scan_project_files(system_files_platform(), cwd, remote);
    if (!files) return answer_error(files.error());
    return answer_json(json(files.value()));
  });
}

}  // namespace velto
