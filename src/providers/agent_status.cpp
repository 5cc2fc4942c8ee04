#include "providers/agent_status.hpp"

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

std::optional<std::string> to_opt(const json& v, const char* key) {
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The lines of `text` (at "\n", one "\r" before it dropped).
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::optional<std::string_view> first_filled_line(std::string_view text) {
  for (auto line : lines_of(text)) {
    auto t = trim(line);
    if (!t.empty()) return t;
  }
  return std::nullopt;
}

// A decimal 32-bit integer (optional sign, digits only) equal to 0.
bool code_is_zero(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  if (s.empty() || s.size() > 10) return false;
  long long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n == 0;
}

const char* status_command(const std::string& agent) {
  return agent == "claude" ? "claude auth status --json" : "codex login status";
}

}  // namespace

ojson agent_status_json(const AgentStatus& s) {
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
  const std::string p = agent, s = status_command(agent);
  if (!windows) {
    return "command -v " + p + " >/dev/null 2>&1 || { echo __VELTO_MISSING__; exit 0; }; " + p +
           " --version 2>/dev/null | head -1; echo __VELTO_SEP__; " + s + " 2>&1; echo __VELTO_CODE__$?";
  }
  return "if (-not (Get-Command " + p + " -ErrorAction SilentlyContinue)) { '__VELTO_MISSING__'; exit 0 }\n& " + p +
         " --version 2>$null | Select-Object -First 1\n'__VELTO_SEP__'\n& " + s +
         " 2>&1 | ForEach-Object { \"$_\" }\n'__VELTO_CODE__' + $LASTEXITCODE\nexit 0";
}

Result<AgentStatus> parse_agent_status(const std::string& agent, std::string_view out, std::string_view err) {
  auto sep = out.find(kSep);
  bool missing = out.find(kMissing) != std::string_view::npos;
  if (sep == std::string_view::npos && !missing) {
    std::string e(trim(err));
    return make_error(e.empty() ? "No se pudo comprobar el agente" : e);
  }
  AgentStatus s;
  if (missing) return s;
  s.installed = true;
  std::string_view version_part = out.substr(0, sep), rest = out.substr(sep + kSep.size());
  if (auto line = first_filled_line(version_part)) {
    s.version = std::string(*line);
    for (auto word : split_whitespace(*line)) {
      if (word[0] >= '0' && word[0] <= '9') {
        s.version = std::string(word);
        break;
      }
    }
  }
  std::string_view status = rest, code_text;
  if (auto at = rest.find(kCode); at != std::string_view::npos) {
    status = rest.substr(0, at);
    code_text = trim(rest.substr(at + kCode.size()));
  }
  bool good = code_is_zero(code_text);
  if (agent == "claude") {
    std::optional<json> parsed;
    if (auto brace = status.find('{'); brace != std::string_view::npos) parsed = parse_json(status.substr(brace));
    if (parsed) {  // it starts at "{": an object
      auto li = parsed->find("loggedIn");
      s.logged_in = li != parsed->end() && li->is_boolean() && li->get<bool>();
      s.account = to_opt(*parsed, "email");
      // A logged-out claude names its method "none": that is no account.
      if (!s.account) s.account = to_opt(*parsed, "authMethod");
      if (s.account && to_lower(trim(*s.account)) == "none") s.account.reset();
      s.plan = to_opt(*parsed, "subscriptionType");
    } else {
      s.logged_in = good;
    }
    return s;
  }
  auto line = first_filled_line(status);
  if (good && line && to_lower(*line).rfind("logged in", 0) == 0) {
    s.logged_in = true;
    constexpr std::string_view prefix = "Logged in using ";
    if (line->substr(0, prefix.size()) == prefix) {
      std::string_view method = line->substr(prefix.size());
      if (auto dash = method.find(" - "); dash != std::string_view::npos) method = method.substr(0, dash);
      s.account = std::string(trim(method));
    }
  }
  return s;
}

Result<AgentStatus> probe_agent_status(const StatusPlatform& platform, const std::string& agent,
                                       const std::optional<Remote>& remote) {
  bool windows = false;
  if (remote) {
    auto os = platform.remote_os(*remote);
    if (!os) return make_error(os.error());
    windows = os.value() == RemoteOs::windows;
  }
  if (agent != "claude" && agent != "codex") return make_error("agente desconocido: " + agent);
  std::string script = agent_status_script(agent, windows);
  Result<RunOutput> run = make_error("");
  if (windows) {
    run = platform.run_windows(*remote, script, kAgentStatusLimit);
  } else {
    ShellCommand cmd;
    if (remote) {
      cmd.program = "ssh";
      cmd.args = ssh_args_posix(*remote, "", script);
    } else {
      cmd.program = "/bin/sh";
      cmd.args = {"-c", script};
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
