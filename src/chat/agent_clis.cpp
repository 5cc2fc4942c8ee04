/*
 * Holds the table of agent programs and the functions its records point to, which build chat
 * arguments, attach the brain server and read the login check's output. Callers pick a record by
 * name and go through its function pointers, so the differences between agents stay here. The
 * claude arguments are a fixed head followed by flag and value pairs, and the search for the
 * prompt flag relies on that layout.
 */
#include "chat/agent_clis.hpp"

#include "core/text.hpp"

namespace velto {
namespace {

// Must match the number of words that open the list in claude_args, because
// find_append_system_prompt starts there. If it were off by one, the search would compare values
// instead of flags.
constexpr std::size_t kClaudeFixedArgs = 9;  // "-p" .. "stdio"

std::optional<std::string> text_field(const json& v, const char* key) {
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::vector<std::string> claude_args(const ChatOptions& o) {
  std::vector<std::string> args = {"-p",        "--input-format",          "stream-json", "--output-format",
                                   "stream-json", "--verbose",             "--include-partial-messages",
                                   "--permission-prompt-tool",             "stdio"};
  push_flag_value(args, "--permission-mode", o.permission_mode);
  push_flag_value(args, "--model", o.model);
  push_flag_value(args, "--resume", o.resume);
  push_flag_value(args, kAppendPromptFlag, o.system_prompt);
  return args;
}

void claude_brain(const BrainServerConfig& b, std::vector<std::string>& args, std::vector<std::string>& env) {
  json config = {{"mcpServers", {{b.name, b.config}}}};
  args.insert(args.end(), {"--mcp-config", dump(config), "--allowedTools", join(b.allowed_tools, ",")});
  env.push_back("CLAUDE_CODE_DISABLE_AUTO_MEMORY=1");
}

// `claude auth status --json`: an object from the first "{", else the exit code.
AgentLogin claude_login(std::string_view output, bool exit_ok) {
  AgentLogin s;
  std::optional<json> parsed;
  if (auto brace = output.find('{'); brace != std::string_view::npos) parsed = parse_json(output.substr(brace));
  if (!parsed) {
    s.logged_in = exit_ok;
    return s;
  }
  auto li = parsed->find("loggedIn");  // it starts at "{": an object
  // A missing or non-boolean `loggedIn` counts as logged out, even when the command ended with
  // code 0.
  s.logged_in = li != parsed->end() && li->is_boolean() && li->get<bool>();
  s.account = text_field(*parsed, "email");
  // A logged-out claude names its method "none": that is no account.
  if (!s.account) s.account = text_field(*parsed, "authMethod");
  if (s.account && to_lower(trim(*s.account)) == "none") s.account.reset();
  s.plan = text_field(*parsed, "subscriptionType");
  return s;
}

std::vector<std::string> codex_args(const ChatOptions&) { return {"app-server"}; }

void codex_brain(const BrainServerConfig& b, std::vector<std::string>& args, std::vector<std::string>&) {
  std::string prefix = "mcp_servers." + b.name;
  // dump writes the command as a quoted string and the arguments as a bracketed list, so a space
  // in a path stays inside its value.
  args.insert(args.end(), {"-c", prefix + ".command=" + dump(b.config["command"]), "-c",
                           prefix + ".args=" + dump(b.config["args"]), "-c",
                           prefix + ".default_tools_approval_mode=\"approve\""});
}

// `codex login status`: "Logged in using <method> - <detail>" and code 0.
AgentLogin codex_login(std::string_view output, bool exit_ok) {
  AgentLogin s;
  auto line = first_filled_line(output);
  // The phrase must open the line, in upper or lower case, so "Not logged in" does not pass.
  if (!exit_ok || !line || to_lower(*line).rfind("logged in", 0) != 0) return s;
  s.logged_in = true;
  constexpr std::string_view prefix = "Logged in using ";
  if (line->substr(0, prefix.size()) == prefix) {
    std::string_view method = line->substr(prefix.size());
    // Only the method is kept: "Logged in using an API key - detail" gives the account "an API
    // key".
    if (auto dash = method.find(" - "); dash != std::string_view::npos) method = method.substr(0, dash);
    s.account = std::string(trim(method));
  }
  return s;
}

const AgentCli kAgentClis[] = {
    {.name = "claude",
     .label = "Claude",
     .chat_args = claude_args,
     .attach_brain = claude_brain,
     .skills_folder = true,
     .prompt_flag = true,
     .works_here = true,
     .status_command = "claude auth status --json",
     .read_login = claude_login,
     .package = "@anthropic-ai/claude-code",
     .target_builds = false},
    {.name = "codex",
     .label = "Codex",
     .chat_args = codex_args,
     .attach_brain = codex_brain,
     .skills_folder = false,
     .prompt_flag = false,
     .works_here = false,
     .status_command = "codex login status",
     .read_login = codex_login,
     .package = "@openai/codex",
     .target_builds = true},
};

}  // namespace

std::span<const AgentCli> agent_clis() { return kAgentClis; }

const AgentCli* find_agent_cli(std::string_view name) {
  for (const auto& cli : kAgentClis)
    if (cli.name == name) return &cli;
  return nullptr;
}

const AgentCli& chat_agent_cli(const ChatOptions& o) {
  const AgentCli* cli = o.agent ? find_agent_cli(*o.agent) : nullptr;
  return cli ? *cli : kAgentClis[0];
}

std::optional<std::size_t> find_append_system_prompt(const std::vector<std::string>& args) {
  // Steps of two look at flags only, so a value that equals the flag is not mistaken for it. With
  // a permission mode and a model before it, the prompt flag is at 9 + 4 = 13. The bound also
  // ensures that a value follows, so callers may use the index plus one unchecked.
  for (std::size_t i = kClaudeFixedArgs; i + 1 < args.size(); i += 2)
    if (args[i] == kAppendPromptFlag) return i;
  return std::nullopt;
}

void push_flag_value(std::vector<std::string>& args, std::string_view flag, const std::optional<std::string>& value) {
  // Flag and value are added together or not at all, which keeps the pairs aligned.
  if (!value || value->empty()) return;
  args.emplace_back(flag);
  args.push_back(*value);
}

}  // namespace velto
