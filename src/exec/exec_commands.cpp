/*
 * Binds the ssh, project-run and folder-listing commands to a Dispatcher. The handlers read their
 * arguments from an ArgReader, hand the work to one function, and turn a failed result into an
 * error answer. project_exec and project_exec_kill meet only in the registry of exec_manager(),
 * where a run is found by its id.
 */
#include "exec/exec_commands.hpp"

#include "exec/dir_listing.hpp"
#include "exec/project_exec.hpp"
#include "exec/script_runner.hpp"
#include "ssh/remote_os.hpp"
#include "ssh/ssh_command.hpp"
#include "ssh/ssh_master.hpp"

namespace velto {

void register_exec_commands(Dispatcher& d) {
  d.add("ssh_connect", true, [](ArgReader& a) -> Answer {
    Remote remote = a.remote("remote");
    auto secret = a.opt_secret();
    auto os = open_ssh_master(remote, secret.get());
    if (!os) return answer_error(os);
    ojson j = ojson::object();
    j["os"] = remote_os_name(*os);
    return answer_record(j);
  });

  d.add("ssh_control_opts", false, [](ArgReader&) -> Answer {
    return answer_json(json(ssh_control_options(kControlAuto)));
  });

  d.add("project_exec", true, [](ArgReader& a) -> Answer {
    ProjectExecRequest req;
    req.cwd = a.text("cwd");
    req.remote = a.opt_remote("remote");
    req.script = a.text("script");
    req.stdin_text = a.opt_text("stdin");
    // Without timeoutMs the limit is 120000 ms; a huge value is clamped to kMaxTimeLimit.
    req.limit = time_limit_from_ms(a.opt_u64("timeoutMs").value_or(kProjectExecDefaultMs));
    req.id = a.opt_text("id");
    auto registry = exec_manager().registry;  // the run holds its own reference
    auto r = run_project_exec(req, *registry);
    if (!r) return answer_error(r);
    return answer_record(run_output_json(*r));
  });

  d.add("project_exec_kill", false, [](ArgReader& a) -> Answer {
    std::string id = a.text("id");
    // An id that no run holds is ignored, so a kill that comes after the run's end still answers
    // null.
    kill_run(*exec_manager().registry, id);
    return answer_null();
  });

  d.add("list_dirs", true, [](ArgReader& a) -> Answer {
    auto remote = a.opt_remote("remote");
    std::string path = a.text("path");
    auto listing = list_dir_entries(remote, path);
    if (!listing) return answer_error(listing);
    return answer_record(dir_listing_json(*listing));
  });

  // Reaches only runs started with an id; waits up to 3000 ms for them to end, then kills the
  // rest.
  d.add_shutdown([] { exec_manager().registry->kill_all(); });
}

}  // namespace velto
