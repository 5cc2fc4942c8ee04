#pragma once
// Whether an agent program (chat/agent_clis) is installed on a machine, which
// version, and whether and as whom it is logged in: one small script between markers.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_util.hpp"
#include "core/result.hpp"
#include "exec/script_runner.hpp"
#include "remote/remote.hpp"
#include "ssh/remote_os.hpp"

namespace velto {

// The answer of agent_status (field order = key order).
struct AgentStatus {
  bool installed = false;
  std::optional<std::string> version;
  bool logged_in = false;
  std::optional<std::string> account;
  std::optional<std::string> plan;
  std::optional<std::string> error;
};
ojson agent_status_json(const AgentStatus& s);

// The probe's time limit, on every kind of machine.
inline constexpr std::chrono::seconds kAgentStatusLimit{20};

// What the probe needs of the platform.
struct StatusPlatform {
  std::function<std::string()> login_path;                   // PATH of the local probe
  std::function<Result<RemoteOs>(const Remote&)> remote_os;
  // Runs a POSIX probe process (local or ssh) within `limit`.
  std::function<Result<RunOutput>(const ShellCommand&, std::chrono::nanoseconds limit)> run;
  // Runs a PowerShell script on a Windows target within `limit`.
  std::function<Result<RunOutput>(const Remote&, const std::string& script, std::chrono::nanoseconds limit)>
      run_windows;
};
StatusPlatform system_status_platform();

// The status script of the agent program `agent` for a POSIX or Windows
// machine; empty for a name that is not one.
std::string agent_status_script(const std::string& agent, bool windows);
// Reads the script's output (steps after the run); an error text for an
// unknown agent or when the output holds neither the separator nor the
// missing marker.
Result<AgentStatus> parse_agent_status(const std::string& agent, std::string_view out, std::string_view err);
// The whole probe: OS kind, script, run, reading.
Result<AgentStatus> probe_agent_status(const StatusPlatform& platform, const std::string& agent,
                                       const std::optional<Remote>& remote);

}  // namespace velto
