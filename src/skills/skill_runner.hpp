#pragma once
// Running the short skill scripts on this computer or on a target, through
// the script runner with the skill transfers' time limit.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "exec/script_runner.hpp"
#include "remote/remote.hpp"

namespace velto {

// Every skill script run has this time limit; the check, install, listing
// and mark runs this standard-output cap.
inline constexpr std::chrono::seconds kSkillScriptLimit{60};
inline constexpr std::size_t kSkillScriptCap = 262144;

// Builds the process of a skill script: the folder the scripts run in and
// the machine (none for this computer).
struct SkillCommandBuilder {
  std::string cwd;
  std::optional<Remote> remote;
  bool has_remote() const { return remote.has_value(); }
  Result<ShellCommand> build(std::string_view script) const { return build_shell_command(cwd, remote, script); }
};

// Builds, joins the input prefix, and runs with a private registry, no run
// id, the 60-second limit, the marker stripped for remote runs, and `cap`.
Result<RunOutput> run_skill_script(const SkillCommandBuilder& builder, std::string_view script,
                                   const std::optional<std::string>& input, std::size_t cap);

}  // namespace velto
