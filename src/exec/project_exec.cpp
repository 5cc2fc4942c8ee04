/*
 * Runs a project script by chaining build_shell_command, join_stdin and run_process.
 */
#include "exec/project_exec.hpp"

namespace velto {

Result<RunOutput> run_project_exec(const ProjectExecRequest& request, RunRegistry& registry) {
  auto cmd = build_shell_command(request.cwd, request.remote, request.script);
  if (!cmd) return make_error(cmd.error());
  // The PowerShell header must come before the caller's own input.
  auto input = join_stdin(cmd->stdin_prefix, request.stdin_text);
  return run_process(registry, request.id, *cmd, input, request.limit, request.remote.has_value(),
                     kProjectExecCap);
}

}  // namespace velto
