/*
 * Turns chat options into the command that starts an agent: here for a local project, here with
 * tools that reach a remote project, or on the remote machine over ssh. build_agent_command picks
 * one of the three, and each takes its arguments from the agent's record. The two that run here
 * can also hand over the brain server. The agent is not started here, but folders it needs may be
 * made on the way. Facts about the machine come through the functions in LaunchContext.
 */
#include "chat/agent_command.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

#include "core/app_paths.hpp"
#include "core/base64.hpp"
#include "core/text.hpp"
#include "exec/login_path.hpp"
#include "ssh/ssh_command.hpp"

namespace velto {
namespace fs = std::filesystem;

namespace {

std::string not_found(const std::string& program) {
  return "No se encontró `" + program + "` en este equipo. Instálalo desde Ajustes → Agentes.";
}

// Creates `dir` with its missing parents (0777 before the umask).
Status make_folders(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return make_error(ec.message());
  return {};
}

Result<ShellCommand> local_agent(const LaunchContext& ctx, const ChatOptions& o) {
  AgentProgram p = agent_program(o);
  std::string path = ctx.login_path();
  auto program = find_in_login_path(std::string(p.cli->name), path);
  if (!program) return make_error(not_found(std::string(p.cli->name)));
  // The agent gets the same path it was found with, so programs it starts are looked up in the
  // same folders.
  std::vector<std::string> env = {"PATH=" + path};
  auto brain = brain_server_config(ctx, o);
  if (!brain) return make_error(brain.error());
  // Two levels: the result tells whether building the config failed, the optional inside whether a
  // brain was asked for at all. attach_brain appends to both lists, so it has to run before they
  // are moved into the command.
  if (brain.value()) p.cli->attach_brain(*brain.value(), p.args, env);
  if (auto home = ctx.home(); home && p.cli->skills_folder) {
    fs::path skills = fs::path(*home) / ".velto/skills";
    // The skills folder is optional: if it cannot be made, the agent starts without --add-dir.
    if (make_folders(skills)) p.args.insert(p.args.end(), {"--add-dir", skills.string()});
  }
  ShellCommand cmd;
  cmd.program = *program;
  cmd.args = std::move(p.args);
  cmd.cwd = o.cwd;
  cmd.env_overrides = std::move(env);
  cmd.local = true;
  return cmd;
}

// Starts the agent on this machine in a placeholder folder, while its file work goes through this
// same executable, run as a tool server with --mcp-remote.
Result<ShellCommand> agent_here(const LaunchContext& ctx, const ChatOptions& o) {
  const Remote& remote = *o.remote;
  const AgentCli& cli = chat_agent_cli(o);
  if (!cli.works_here)
    return make_error(std::string(cli.label) + " todavía no puede trabajar desde este equipo en un proyecto remoto.");
  const std::string name(cli.name);
  std::string path = ctx.login_path();
  auto program = find_in_login_path(name, path);
  if (!program) return make_error(not_found(name));
  auto os = ctx.remote_os(remote);
  if (!os) return make_error(os.error());
  bool windows = os.value() == RemoteOs::windows;

  auto data = ctx.data_folder();
  if (!data) return make_error(data.error());
  fs::path placeholder = data.value() / "remote-projects";
  // One folder per machine and port, and below it one per project: target `dev@box` without a port
  // and folder `/srv/app` give `dev-box-22/srv-app`. A project folder of `/` leaves an empty part,
  // which is skipped.
  for (const std::string& part : {sanitize_path_segment(remote.target + "-" + port_text(remote.port, "22")),
                                  sanitize_path_segment(o.cwd)})
    if (!part.empty()) placeholder /= part;
  if (auto s = make_folders(placeholder); !s) return make_error(s.error());

  auto exe = ctx.exe_path();
  if (!exe) return make_error(exe.error());
  json remote_server = {{"type", "stdio"},
                        {"command", exe.value()},
                        {"args", {"--mcp-remote", remote.target, port_text(remote.port, "-"), o.cwd}}};
  json servers = {{"velto", remote_server}};
  auto brain = brain_server_config(ctx, o);
  if (!brain) return make_error(brain.error());
  std::vector<std::string> allowed = remote_tool_names();
  if (brain.value()) {
    // Both servers go into one config here, so attach_brain is not used, and the environment entry
    // it would add is set further down.
    servers[brain.value()->name] = brain.value()->config;
    for (const auto& t : brain.value()->allowed_tools) allowed.push_back(t);
  }
  json config = {{"mcpServers", servers}};

  std::vector<std::string> args = cli.chat_args(o);
  std::string prompt = remote_system_prompt(remote, windows, o.cwd);
  // The remote instructions go ahead of the chat's own prompt under a single flag; without such a
  // prompt they get a flag of their own.
  if (auto at = find_append_system_prompt(args)) {
    args[*at + 1] = prompt + "\n\n" + args[*at + 1];
  } else {
    args.insert(args.end(), {std::string(kAppendPromptFlag), prompt});
  }
  // The built-in tools are narrowed to ones that do not work on local files or run commands, and
  // the strict flag leaves out tool servers configured elsewhere, so project work has to go
  // through the `velto` server.
  args.insert(args.end(), {"--tools", "AskUserQuestion,ExitPlanMode,TodoWrite,WebFetch,WebSearch", "--mcp-config",
                           dump(config), "--strict-mcp-config", "--allowedTools", join(allowed, ",")});

  ShellCommand cmd;
  cmd.program = *program;
  cmd.args = std::move(args);
  cmd.cwd = placeholder.string();
  cmd.env_overrides.push_back("PATH=" + path);
  if (brain.value()) cmd.env_overrides.push_back("CLAUDE_CODE_DISABLE_AUTO_MEMORY=1");
  cmd.local = true;
  return cmd;
}

// Runs the agent itself on the remote machine. The brain server is not attached on this path. A
// Windows machine gets its script through standard input, any other a command line for a POSIX
// shell.
Result<ShellCommand> remote_agent(const LaunchContext& ctx, const ChatOptions& o) {
  const Remote& remote = *o.remote;
  auto os = ctx.remote_os(remote);
  if (!os) return make_error(os.error());
  AgentProgram p = agent_program(o);
  ShellCommand cmd;
  cmd.program = "ssh";
  if (os.value() == RemoteOs::windows) {
    auto script = windows_launcher_script(p);
    if (!script) return make_error(script.error());
    cmd.args = ssh_args_powershell(remote);
    cmd.stdin_prefix = powershell_stdin_header(o.cwd, script.value());
    return cmd;
  }
  std::string text = "exec " + std::string(p.cli->name);
  // The remote shell parses this text again, so each argument is quoted to arrive as one word.
  for (const auto& a : p.args) text += " " + quote_posix(a);
  if (p.cli->skills_folder) {
    // Double quotes rather than quote_posix, because the remote shell must still expand $HOME.
    const std::string skills = "\"$HOME/.velto/skills\"";
    text = "mkdir -p " + skills + " && " + text + " --add-dir " + skills;
  }
  cmd.args = ssh_args_posix(remote, o.cwd, text);
  return cmd;
}

}  // namespace

LaunchContext system_launch_context(AppHost& host) {
  LaunchContext ctx;
  ctx.login_path = [] { return login_path(); };
  ctx.exe_path = [] { return own_executable_path(); };
  ctx.home = []() -> std::optional<std::string> {
    const char* h = std::getenv("HOME");
    // An empty HOME counts as unset, as it would otherwise lead to a skills folder under the file
    // system root.
    if (!h || !*h) return std::nullopt;
    return std::string(h);
  };
  ctx.remote_os = [](const Remote& r) { return detect_remote_os(r); };
  // Holds the host by reference, so the host must outlive the context.
  ctx.data_folder = [&host] { return host.data_folder(); };
  return ctx;
}

AgentProgram agent_program(const ChatOptions& o) {
  const AgentCli& cli = chat_agent_cli(o);
  return {&cli, cli.chat_args(o)};
}

std::optional<std::string> find_in_login_path(const std::string& name, const std::string& path) {
  std::size_t start = 0;
  // For "/a:/b" the starts are 0 and 3, then 6, which is past the length of 5 and ends the loop.
  // An empty path enters once and finds nothing.
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    start = end + 1;
    // Empty and relative entries would depend on the current folder, so they are passed over.
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = dir + "/" + name;
    struct stat st;
    // stat follows links, so a link to a regular file is accepted, while a folder of that name is
    // not.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
  }
  return std::nullopt;
}

Result<std::optional<BrainServerConfig>> brain_server_config(const LaunchContext& ctx, const ChatOptions& o) {
  // No brain asked for is a success with nothing in it, not an error.
  if (!o.brain) return std::optional<BrainServerConfig>{};
  auto exe = ctx.exe_path();
  if (!exe) return make_error(exe.error());
  BrainServerConfig b;
  b.name = "velto-brain";
  const std::string word(chat_agent_cli(o).label);
  // The words after the mode flag are in the order of brain_mode_main's parameters: vault,
  // project, agent. "-" holds the project's place when there is none.
  b.config = {{"type", "stdio"},
              {"command", exe.value()},
              {"args", {"--mcp-brain", o.brain->vault, o.brain->project ? *o.brain->project : "-", word}}};
  for (const char* tool : {"brain_search", "brain_read", "brain_write"})
    b.allowed_tools.push_back("mcp__" + b.name + "__" + tool);
  return std::optional<BrainServerConfig>(std::move(b));
}

// Only the reading tools are allowed in advance. Write, Edit and Bash, which the prompt also
// names, are left to the session's permission mode.
std::vector<std::string> remote_tool_names() {
  std::vector<std::string> out;
  for (const char* tool : {"Read", "Glob", "Grep"}) out.push_back(std::string("mcp__velto__") + tool);
  return out;
}

std::string sanitize_path_segment(std::string_view text) {
  std::string mapped;
  std::size_t i = 0;
  while (i < text.size()) {
    // Works by code point, so a letter of several bytes becomes a single dash: `/home/ñu_1` maps
    // to `-home--u-1` and is trimmed to `home--u-1`.
    char32_t c = next_code_point(text, i);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
    mapped += keep ? static_cast<char>(c) : '-';
  }
  std::size_t b = mapped.find_first_not_of('-');
  if (b == std::string::npos) return {};
  std::size_t e = mapped.find_last_not_of('-');
  // What is left is plain ASCII, so the cut at 80 cannot split a character.
  return mapped.substr(b, e - b + 1).substr(0, 80);
}

std::string port_text(std::optional<std::uint16_t> port, std::string_view fallback) {
  return port ? std::to_string(*port) : std::string(fallback);
}

std::string remote_system_prompt(const Remote& remote, bool windows, std::string_view cwd) {
  std::string s = "This session works on a project on another machine, reached over SSH: `" + remote.target + "` (" +
                  (windows ? "Windows" : "Unix") + "), project folder `" + std::string(cwd) +
                  "`. Your own working directory is only a placeholder; ignore it and its git status. Use the tools "
                  "of the `velto` MCP server (Read, Write, Edit, Glob, Grep, Bash) for every file and command: they "
                  "act on that machine, and relative paths are resolved against the project folder.";
  if (windows) s += " Bash runs Windows PowerShell 5.1 there, so use PowerShell syntax.";
  return s;
}

// Builds a PowerShell script that runs the agent through cmd.exe, waits for it and passes on its
// exit code. The script uses $VeltoUtf8 without setting it, so that must be defined by what runs
// before it.
Result<std::string> windows_launcher_script(const AgentProgram& program) {
  std::vector<std::string> args = program.args;
  std::optional<std::string> prompt;
  if (program.cli->prompt_flag) {
    // The prompt is taken out before the arguments are checked, since its line breaks or quotes
    // would be refused below. It travels in a file instead.
    if (auto at = find_append_system_prompt(args)) {
      prompt = args[*at + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(*at), args.begin() + static_cast<std::ptrdiff_t>(*at) + 2);
    }
  }
  std::string line(program.cli->name);
  for (const auto& a : args) {
    // Inside the quoted cmd.exe line a quote would end the argument, a percent sign could expand a
    // variable and a line break would cut the command, so such values are refused.
    if (a.find_first_of("\n\r\"%") != std::string::npos) return make_error("Valor no admitido en Windows: " + a);
    line += " \"" + a + "\"";
  }
  if (prompt) line += " --append-system-prompt-file \"%VELTO_PROMPT%\"";
  if (program.cli->skills_folder) line += " --add-dir \"%VELTO_SKILLS%\"";
  std::string prompt_block = "$prompt = $null";
  if (prompt) {
    // Base64 has no quote character, so the prompt cannot end the single-quoted string around it.
    // The file name carries a new GUID, which keeps sessions running side by side from sharing a
    // prompt file.
    prompt_block =
        "$prompt = Join-Path $HOME ('.velto\\prompt-' + [guid]::NewGuid() + '.md')\n"
        "[IO.File]::WriteAllText($prompt, $VeltoUtf8.GetString([Convert]::FromBase64String('" +
        base64_encode(*prompt) +
        "')), $VeltoUtf8)\n"
        "$psi.EnvironmentVariables['VELTO_PROMPT'] = $prompt";
  }
  // The order matters: the prompt block writes to $psi, so it comes after $psi is created and
  // before the process starts, and the prompt file is removed only once the agent has ended. With
  // /s, cmd.exe strips just the outer quotes and leaves those around each argument.
  std::vector<std::string> lines = {
      "$skills = Join-Path $HOME '.velto\\skills'",
      "New-Item -ItemType Directory -Force -Path $skills | Out-Null",
      "$psi = New-Object Diagnostics.ProcessStartInfo 'cmd.exe'",
      "$psi.Arguments = " + quote_powershell("/d /s /c \"" + line + "\""),
      "$psi.UseShellExecute = $false",
      "$psi.WorkingDirectory = (Get-Location).ProviderPath",
      "$psi.EnvironmentVariables['VELTO_SKILLS'] = $skills",
      prompt_block,
      "$p = [Diagnostics.Process]::Start($psi)",
      "$p.WaitForExit()",
      "if ($prompt) { Remove-Item -LiteralPath $prompt -Force -ErrorAction SilentlyContinue }",
      "exit $p.ExitCode",
  };
  return join(lines, "\n");
}

Result<ShellCommand> build_agent_command(const LaunchContext& ctx, const ChatOptions& o) {
  // Refused first, because chat_agent_cli would turn this unknown name into the default agent.
  if (o.agent && *o.agent == "local") return make_error("Los modelos locales usan el agente de Velto, no un proceso.");
  if (!o.remote) return local_agent(ctx, o);
  // `here` matters only with a remote project; without one the agent runs on this machine anyway.
  if (o.here) return agent_here(ctx, o);
  return remote_agent(ctx, o);
}

}  // namespace velto
