/*
 * Checks an agent program on a machine by running one small script and reading the text it prints.
 * Markers in that text split the version from the login status and the status from its exit code,
 * so a single run answers everything. probe_agent_status chooses the PowerShell or POSIX form,
 * runs it through the platform's functions and gives the output to parse_agent_status. The marker
 * words are written out again inside the scripts, so a change to the constants must be made there
 * too.
 */
#include "providers/agent_status.hpp"

#include "chat/agent_clis.hpp"
#include "core/text.hpp"
#include "exec/login_path.hpp"
#include "ssh/ssh_command.hpp"

namespace velto {
namespace {

constexpr std::string_view kMissing = "__VELTO_MISSING__";
constexpr std::string_view kSep = "__VELTO_SEP__";
constexpr std::string_view kCode = "__VELTO_CODE__";
constexpr std::size_t kStatusCap = 262144;
constexpr const char* kTimedOut = "El equipo no respondió a tiempo";

// A decimal 32-bit integer (optional sign, digits only) equal to 0.
bool code_is_zero(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  // Ten digits reach at most 9999999999, which long long holds. "-0" and "000" count as zero, an
  // empty text does not.
  if (s.empty() || s.size() > 10) return false;
  long long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n == 0;
}

std::string unknown_agent(const std::string& agent) { return "agente desconocido: " + agent; }

}  // namespace

ojson agent_status_json(const AgentStatus& s) {
  // Absent values become null, so all six keys are in every answer.
  auto opt = [](const std::optional<std::string>& v) { return v ? ojson(*v) : ojson(nullptr); };
  ojson o;
  o["installed"] = s.installed;
  o["version"] = opt(s.version);
  o["loggedIn"] = s.logged_in;
  o["account"] = opt(s.account);
  o["plan"] = opt(s.plan);
  o["error"] = opt(s.error);
  return o;
}

std::string agent_status_script(const std::string& agent, bool windows) {
  const AgentCli* cli = find_agent_cli(agent);
  if (!cli) return {};
  const std::string p(cli->name), s(cli->status_command);
  if (!windows) {
    // The echo of the code must directly follow the status command, since $? holds the exit code
    // of the last command run.
    return "command -v " + p + " >/dev/null 2>&1 || { echo __VELTO_MISSING__; exit 0; }; " + p +
           " --version 2>/dev/null | head -1; echo __VELTO_SEP__; " + s + " 2>&1; echo __VELTO_CODE__$?";
  }
  // The ForEach-Object step turns error records into plain text. It leaves $LASTEXITCODE alone,
  // because only native programs and scripts set that.
  return "if (-not (Get-Command " + p + " -ErrorAction SilentlyContinue)) { '__VELTO_MISSING__'; exit 0 }\n& " + p +
         " --version 2>$null | Select-Object -First 1\n'__VELTO_SEP__'\n& " + s +
         " 2>&1 | ForEach-Object { \"$_\" }\n'__VELTO_CODE__' + $LASTEXITCODE\nexit 0";
}

Result<AgentStatus> parse_agent_status(const std::string& agent, std::string_view out, std::string_view err) {
  const AgentCli* cli = find_agent_cli(agent);
  if (!cli) return make_error(unknown_agent(agent));
  auto sep = out.find(kSep);
  bool missing = out.find(kMissing) != std::string_view::npos;
  if (sep == std::string_view::npos && !missing) {
    // With neither marker the script did not get far enough to report, as when ssh cannot connect,
    // so the error output is the best explanation.
    std::string e(trim(err));
    return make_error(e.empty() ? "No se pudo comprobar el agente" : e);
  }
  AgentStatus s;
  // A missing program is a normal answer, not an error: the defaults already say not installed.
  if (missing) return s;
  s.installed = true;
  // sep is a real position here: the cases without a separator have all returned above.
  std::string_view version_part = out.substr(0, sep), rest = out.substr(sep + kSep.size());
  if (auto line = first_filled_line(version_part)) {
    s.version = std::string(*line);
    // The first word that starts with a digit wins: "tool 1.2.3 (beta)" gives "1.2.3". Without
    // such a word the whole line stays, so "tool v2" is kept as it is.
    for (auto word : split_whitespace(*line)) {
      if (word[0] >= '0' && word[0] <= '9') {
        s.version = std::string(word);
        break;
      }
    }
  }
  std::string_view status = rest, code_text;
  // Without the code mark, code_text stays empty and the login reader is told that the command did
  // not succeed.
  if (auto at = rest.find(kCode); at != std::string_view::npos) {
    status = rest.substr(0, at);
    code_text = trim(rest.substr(at + kCode.size()));
  }
  AgentLogin login = cli->read_login(status, code_is_zero(code_text));
  s.logged_in = login.logged_in;
  s.account = std::move(login.account);
  s.plan = std::move(login.plan);
  return s;
}

Result<AgentStatus> probe_agent_status(const StatusPlatform& platform, const std::string& agent,
                                       const std::optional<Remote>& remote) {
  auto on_windows = runs_on_windows(remote, platform.remote_os);
  if (!on_windows) return make_error(on_windows.error());
  bool windows = on_windows.value();
  if (!find_agent_cli(agent)) return make_error(unknown_agent(agent));
  std::string script = agent_status_script(agent, windows);
  // Only a starting value; both branches below assign the real result.
  Result<RunOutput> run = make_error("");
  if (windows) {
    // Dereferencing remote relies on runs_on_windows giving true only when there is a remote
    // machine.
    run = platform.run_windows(*remote, script, kAgentStatusLimit);
  } else {
    ShellCommand cmd;
    if (remote) {
      cmd.program = "ssh";
      cmd.args = ssh_args_posix(*remote, "", script);
    } else {
      cmd.program = "/bin/sh";
      cmd.args = {"-c", script};
      // "command -v" searches this PATH, so it decides which local installs the probe can find.
      cmd.env_overrides = {"PATH=" + platform.login_path()};
      cmd.local = true;
    }
    run = platform.run(cmd, kAgentStatusLimit);
  }
  if (!run) return make_error(run.error());
  if (run->timed_out) return make_error(kTimedOut);
  return parse_agent_status(agent, run->out, run->err);
}

StatusPlatform system_status_platform() {
  StatusPlatform p;
  p.login_path = [] { return login_path(); };
  p.remote_os = [](const Remote& r) { return detect_remote_os(r); };
  p.run = [](const ShellCommand& cmd, std::chrono::nanoseconds limit) {
    RunRegistry registry;
    return run_process(registry, std::nullopt, cmd, std::nullopt, limit, false, kStatusCap);
  };
  p.run_windows = [](const Remote& r, const std::string& script, std::chrono::nanoseconds limit) {
    return run_script("~", r, script, std::nullopt, limit, kStatusCap);
  };
  return p;
}

}  // namespace velto
