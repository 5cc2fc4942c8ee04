/*
 * Builds the command for a skill script and runs it to its end or its time limit.
 */
#include "skills/skill_runner.hpp"

namespace velto {

Result<RunOutput> run_skill_script(const SkillCommandBuilder& builder, std::string_view script,
                                   const std::optional<std::string>& input, std::size_t cap) {
  auto cmd = builder.build(script);
  // A command that cannot be built returns its error before anything is started.
  if (!cmd) return make_error(cmd.error());
  RunRegistry registry;
  return run_process(registry, std::nullopt, cmd.value(), join_stdin(cmd->stdin_prefix, input),
                     std::chrono::duration_cast<std::chrono::nanoseconds>(kSkillScriptLimit), builder.has_remote(),
                     cap);
}

}  // namespace velto
