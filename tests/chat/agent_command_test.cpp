// The agent command lines of the four cases, byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "chat/agent_clis.hpp"
#include "chat/agent_command.hpp"
#include "core/base64.hpp"
#include "ssh/ssh_command.hpp"

namespace fs = std::filesystem;
using namespace velto;
using Args = std::vector<std::string>;

namespace {

// Checks the exact command built to start an agent: on this machine, here for a project on another
// machine, or on a POSIX or Windows target over SSH. Options go in as JSON, are read into a struct
// and then turned into a program, arguments, environment and input prefix. The fixture answers the
// builder's questions about paths, home and remote system from its own fields, so a test changes a
// field and builds again. No agent is started and no connection is made. The last tests cover the
// small helpers, the reading of options and the table of agents.
const Args kClaudeHead = {"-p",        "--input-format", "stream-json", "--output-format", "stream-json",
                          "--verbose", "--include-partial-messages",    "--permission-prompt-tool", "stdio"};

// Takes the first list by value, so the shared head is not changed by what a test appends.
Args concat(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class AgentCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time apart; the removal below clears
    // what an earlier run with the same id may have left.
    root = fs::temp_directory_path() / ("velto-agentcmd-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    fs::create_directories(root / "home");
    // The stubs are looked up, not run. They get no execute permission and are still found.
    for (const char* name : {"claude", "codex"}) std::ofstream(root / "bin" / name) << "#!/bin/sh\n";
    // Begins with a relative and an empty entry, neither of which may be searched. The same text
    // is expected unchanged in the PATH override.
    ctx.login_path = [this] { return "relative/bin::" + (root / "bin").string() + ":/usr/bin"; };
    // The space in the path shows whether it is quoted properly wherever it is used.
    ctx.exe_path = []() -> Result<std::string> { return std::string("/opt/velto app/velto"); };
    ctx.home = [this]() -> std::optional<std::string> { return (root / "home").string(); };
    // Reads the fields at call time, so a test can set `os` or `os_error` after SetUp. An error
    // takes precedence over the system.
    ctx.remote_os = [this](const Remote&) -> Result<RemoteOs> {
      if (os_error) return make_error(*os_error);
      return os;
    };
    ctx.data_folder = [this]() -> Result<fs::path> { return root / "data"; };
  }
  void TearDown() override { fs::remove_all(root); }

  // Goes through the JSON reader as well, so the options of each test must be valid for it.
  Result<ShellCommand> build(const json& options) {
    auto o = read_chat_options(options);
    EXPECT_TRUE(o) << o.error();
    return build_agent_command(ctx, o.value());
  }

  fs::path root;
  LaunchContext ctx;
  RemoteOs os = RemoteOs::posix;
  std::optional<std::string> os_error;
};

TEST_F(AgentCommandTest, LocalClaudeWithBrainAndSkillsFolder) {
  // An empty permission mode adds no flag, but a prompt of two spaces is passed on because it is
  // not empty. `here` changes nothing without a remote.
  auto cmd = build({{"cwd", "/work/p"},
                    {"model", "opus"},
                    {"permissionMode", ""},
                    {"systemPrompt", "  "},
                    {"resume", "abc"},
                    {"here", true},
                    {"brain", {{"vault", "~/Brain"}, {"project", nullptr}}}});
  ASSERT_TRUE(cmd) << cmd.error();
  std::string skills = (root / "home" / ".velto/skills").string();
  EXPECT_EQ(cmd->program, (root / "bin" / "claude").string());
  // The null project becomes `-` and the vault keeps its `~`, since the path goes to the tool
  // server as given. The three brain tools are allowed in advance.
  EXPECT_EQ(cmd->args,
            concat(kClaudeHead,
                   {"--model", "opus", "--resume", "abc", "--append-system-prompt", "  ", "--mcp-config",
                    "{\"mcpServers\":{\"velto-brain\":{\"args\":[\"--mcp-brain\",\"~/Brain\",\"-\",\"Claude\"],"
                    "\"command\":\"/opt/velto app/velto\",\"type\":\"stdio\"}}}",
                    "--allowedTools",
                    "mcp__velto-brain__brain_search,mcp__velto-brain__brain_read,mcp__velto-brain__brain_write",
                    "--add-dir", skills}));
  EXPECT_EQ(cmd->cwd, "/work/p");
  // The second variable comes with the brain; the build without one below does not have it.
  EXPECT_EQ(cmd->env_overrides, (Args{"PATH=" + ctx.login_path(), "CLAUDE_CODE_DISABLE_AUTO_MEMORY=1"}));
  EXPECT_TRUE(cmd->stdin_prefix.empty());
  // Building the command also creates the skills folder that `--add-dir` names.
  EXPECT_TRUE(fs::is_directory(skills));

  // Without a brain, and with HOME unusable: no tool servers, no extra folder.
  ctx.home = [] { return std::optional<std::string>{}; };
  // Agent names are matched with their case: `Codex` is not `codex` and gets Claude's arguments.
  cmd = build({{"cwd", "/work/p"}, {"agent", "Codex"}});
  ASSERT_TRUE(cmd);
  EXPECT_EQ(cmd->args, kClaudeHead);
  EXPECT_EQ(cmd->env_overrides, (Args{"PATH=" + ctx.login_path()}));
}

TEST_F(AgentCommandTest, LocalCodexWithBrainGetsConfigOverrides) {
  // The brain is given in array form, as vault and project. The empty project stays an empty
  // string here, where null would give `-`.
  auto cmd = build({{"cwd", "/w"}, {"agent", "codex"}, {"brain", {"/b \"q\"", ""}}});
  ASSERT_TRUE(cmd) << cmd.error();
  EXPECT_EQ(cmd->program, (root / "bin" / "codex").string());
  // Codex takes its tool server as `-c` overrides instead of a JSON file, so the quotes in the
  // vault path are escaped within a quoted value.
  EXPECT_EQ(cmd->args, (Args{"app-server", "-c", "mcp_servers.velto-brain.command=\"/opt/velto app/velto\"", "-c",
                             "mcp_servers.velto-brain.args=[\"--mcp-brain\",\"/b \\\"q\\\"\",\"\",\"Codex\"]", "-c",
                             "mcp_servers.velto-brain.default_tools_approval_mode=\"approve\""}));
  EXPECT_EQ(cmd->env_overrides, (Args{"PATH=" + ctx.login_path()}));
}

TEST_F(AgentCommandTest, RefusalsInTheirOrder) {
  // The first row also has a remote and `here`, yet the answer is about local models, so that
  // check comes first. An empty error means the command is built.
  struct Case {
    json options;
    std::string error;
  } cases[] = {
      {{{"cwd", "/w"}, {"agent", "local"}, {"remote", {{"target", "h"}}}, {"here", true}},
       "Los modelos locales usan el agente de Velto, no un proceso."},
      {{{"cwd", "/w"}, {"agent", "codex"}, {"remote", {{"target", "h"}}}, {"here", true}},
       "Codex todavía no puede trabajar desde este equipo en un proyecto remoto."},
      {{{"cwd", "/w"}, {"remote", {{"target", "h"}}}, {"model", "a%b"}}, ""},  // POSIX: fine
  };
  for (const auto& c : cases) {
    auto cmd = build(c.options);
    EXPECT_EQ(cmd ? "" : cmd.error(), c.error) << c.options.dump();
  }
  // Not on the login PATH (empty and relative entries are not looked in).
  fs::remove(root / "bin" / "codex");
  // With the working folder moved to `root`, the relative PATH entry would lead to this file, so
  // the refusal below shows it is not searched.
  fs::create_directories(root / "relative/bin");
  std::ofstream(root / "relative/bin/codex") << "x";
  ::chdir(root.c_str());
  auto cmd = build({{"cwd", "/w"}, {"agent", "codex"}});
  ASSERT_FALSE(cmd);
  EXPECT_EQ(cmd.error(), "No se encontró `codex` en este equipo. Instálalo desde Ajustes → Agentes.");
  // The OS detection's failure is the answer for a remote agent.
  os_error = "ssh: connect to host h port 22: Connection refused";
  cmd = build({{"cwd", "/w"}, {"remote", {{"target", "h"}}}});
  EXPECT_EQ(cmd ? "" : cmd.error(), *os_error);
  // Without the executable's path there is no brain server.
  os_error.reset();
  // The tool server is this same program, so a brain cannot be attached when its own path is
  // unknown.
  ctx.exe_path = []() -> Result<std::string> { return make_error("No such file or directory"); };
  cmd = build({{"cwd", "/w"}, {"brain", {{"vault", "/v"}}}});
  EXPECT_EQ(cmd ? "" : cmd.error(), "No such file or directory");
}

TEST_F(AgentCommandTest, ClaudeHereForARemoteProject) {
  auto cmd = build({{"cwd", "/srv/my app"}, {"remote", {{"target", "lab_box"}}}, {"here", true}});
  ASSERT_TRUE(cmd) << cmd.error();
  // The folder name uses port 22 when none is given, though the server argument below is `-`. The
  // underscore, slash and space turn into dashes, and the leading one is dropped.
  fs::path placeholder = root / "data" / "remote-projects" / "lab-box-22" / "srv-my-app";
  EXPECT_TRUE(fs::is_directory(placeholder));
  EXPECT_EQ(cmd->cwd, placeholder.string());
  std::string prompt =
      "This session works on a project on another machine, reached over SSH: `lab_box` (Unix), project folder "
      "`/srv/my app`. Your own working directory is only a placeholder; ignore it and its git status. Use the tools "
      "of the `velto` MCP server (Read, Write, Edit, Glob, Grep, Bash) for every file and command: they act on that "
      "machine, and relative paths are resolved against the project folder.";
  // `--tools` leaves Claude with tools that do not touch local files. Those of the `velto` server
  // that read are allowed in advance; Write, Edit and Bash are not in that list.
  EXPECT_EQ(cmd->args,
            concat(kClaudeHead,
                   {"--append-system-prompt", prompt, "--tools",
                    "AskUserQuestion,ExitPlanMode,TodoWrite,WebFetch,WebSearch", "--mcp-config",
                    "{\"mcpServers\":{\"velto\":{\"args\":[\"--mcp-remote\",\"lab_box\",\"-\",\"/srv/my app\"],"
                    "\"command\":\"/opt/velto app/velto\",\"type\":\"stdio\"}}}",
                    "--strict-mcp-config", "--allowedTools", "mcp__velto__Read,mcp__velto__Glob,mcp__velto__Grep"}));
  EXPECT_EQ(cmd->env_overrides, (Args{"PATH=" + ctx.login_path()}));

  // A Windows target, a port, a user prompt and a brain.
  os = RemoteOs::windows;
  cmd = build({{"cwd", "C:/src"},
               {"remote", {{"target", "me@win"}, {"port", 2222}}},
               {"here", true},
               {"systemPrompt", "Be brief."},
               {"brain", {{"vault", "/v"}, {"project", "P"}}}});
  ASSERT_TRUE(cmd) << cmd.error();
  // The colon and the slash of `C:/src` each become a dash, which gives `C--src`.
  EXPECT_EQ(cmd->cwd, (root / "data" / "remote-projects" / "me-win-2222" / "C--src").string());
  Args& a = cmd->args;
  // The head has 9 arguments, so index 9 is the first one added: a flag and its prompt, then
  // tools, the server configuration, the strict flag and the allowed list, up to index 17.
  ASSERT_EQ(a.size(), kClaudeHead.size() + 9);
  EXPECT_EQ(a[9], "--append-system-prompt");
  EXPECT_EQ(a[10],
            "This session works on a project on another machine, reached over SSH: `me@win` (Windows), project folder "
            "`C:/src`. Your own working directory is only a placeholder; ignore it and its git status. Use the tools "
            "of the `velto` MCP server (Read, Write, Edit, Glob, Grep, Bash) for every file and command: they act on "
            "that machine, and relative paths are resolved against the project folder. Bash runs Windows PowerShell "
            "5.1 there, so use PowerShell syntax.\n\nBe brief.");
  // Both servers share one configuration, and the remote one now gets the port as text.
  EXPECT_EQ(a[14],
            "{\"mcpServers\":{\"velto\":{\"args\":[\"--mcp-remote\",\"me@win\",\"2222\",\"C:/src\"],\"command\":\"/opt/"
            "velto app/velto\",\"type\":\"stdio\"},\"velto-brain\":{\"args\":[\"--mcp-brain\",\"/v\",\"P\",\"Claude\"],"
            "\"command\":\"/opt/velto app/velto\",\"type\":\"stdio\"}}}");
  // The allowed list names the remote tools first and then the brain's, joined by commas without
  // spaces.
  EXPECT_EQ(a[17],
            "mcp__velto__Read,mcp__velto__Glob,mcp__velto__Grep,mcp__velto-brain__brain_search,mcp__velto-brain__brain_"
            "read,mcp__velto-brain__brain_write");
  EXPECT_EQ(cmd->env_overrides, (Args{"PATH=" + ctx.login_path(), "CLAUDE_CODE_DISABLE_AUTO_MEMORY=1"}));
}

TEST_F(AgentCommandTest, AgentOnAPosixTarget) {
  Remote r{"dev@box", 2200};
  auto cmd = build({{"cwd", "~/proj"},
                    {"remote", {{"target", "dev@box"}, {"port", 2200}}},
                    {"resume", "it's"},
                    {"brain", {{"vault", "/v"}}}});
  ASSERT_TRUE(cmd) << cmd.error();
  EXPECT_EQ(cmd->program, "ssh");
  // Each fixed argument is in single quotes, with `it's` closed, escaped and reopened around its
  // apostrophe. `$HOME` is in double quotes so the remote shell expands it. The brain given in the
  // options adds nothing to this command.
  std::string text =
      "mkdir -p \"$HOME/.velto/skills\" && exec claude '-p' '--input-format' 'stream-json' '--output-format' "
      "'stream-json' '--verbose' '--include-partial-messages' '--permission-prompt-tool' 'stdio' '--resume' "
      "'it'\\''s' --add-dir \"$HOME/.velto/skills\"";
  EXPECT_EQ(cmd->args, ssh_args_posix(r, "~/proj", text));
  // The project folder goes through the ssh arguments, so the local process gets no working folder
  // of its own.
  EXPECT_FALSE(cmd->cwd.has_value());
  EXPECT_TRUE(cmd->env_overrides.empty());
  EXPECT_TRUE(cmd->stdin_prefix.empty());

  cmd = build({{"cwd", "/p"}, {"agent", "codex"}, {"remote", {{"target", "box"}}}});
  ASSERT_TRUE(cmd);
  // Codex gets no skills folder here, so the command has neither the mkdir nor `--add-dir`.
  EXPECT_EQ(cmd->args, ssh_args_posix(Remote{"box", std::nullopt}, "/p", "exec codex 'app-server'"));
}

TEST_F(AgentCommandTest, AgentOnAWindowsTarget) {
  os = RemoteOs::windows;
  Remote r{"win", std::nullopt};
  // Holds a double quote, a percent sign and a line break, which are refused in an argument for
  // Windows. The prompt can carry them because it travels as base64 and is written to a file.
  std::string prompt = "Say \"hi\" 100% it's\nnow";
  auto cmd = build({{"cwd", "C:/p"}, {"remote", {{"target", "win"}}}, {"model", "o'pus"}, {"systemPrompt", prompt}});
  ASSERT_TRUE(cmd) << cmd.error();
  EXPECT_EQ(cmd->program, "ssh");
  EXPECT_EQ(cmd->args, ssh_args_powershell(r));
  // The arguments pass through PowerShell and then cmd.exe. Inside the single-quoted PowerShell
  // string the apostrophe of `o'pus` is doubled. The prompt and skills paths reach cmd.exe as
  // environment variables, and the prompt file is removed after the agent exits, before its exit
  // code is passed on.
  std::string launcher =
      "$skills = Join-Path $HOME '.velto\\skills'\n"
      "New-Item -ItemType Directory -Force -Path $skills | Out-Null\n"
      "$psi = New-Object Diagnostics.ProcessStartInfo 'cmd.exe'\n"
      "$psi.Arguments = '/d /s /c \"claude \"-p\" \"--input-format\" \"stream-json\" \"--output-format\" "
      "\"stream-json\" \"--verbose\" \"--include-partial-messages\" \"--permission-prompt-tool\" \"stdio\" "
      "\"--model\" \"o''pus\" --append-system-prompt-file \"%VELTO_PROMPT%\" --add-dir \"%VELTO_SKILLS%\"\"'\n"
      "$psi.UseShellExecute = $false\n"
      "$psi.WorkingDirectory = (Get-Location).ProviderPath\n"
      "$psi.EnvironmentVariables['VELTO_SKILLS'] = $skills\n"
      "$prompt = Join-Path $HOME ('.velto\\prompt-' + [guid]::NewGuid() + '.md')\n"
      "[IO.File]::WriteAllText($prompt, $VeltoUtf8.GetString([Convert]::FromBase64String('" +
      base64_encode(prompt) +
      "')), $VeltoUtf8)\n"
      "$psi.EnvironmentVariables['VELTO_PROMPT'] = $prompt\n"
      "$p = [Diagnostics.Process]::Start($psi)\n"
      "$p.WaitForExit()\n"
      "if ($prompt) { Remove-Item -LiteralPath $prompt -Force -ErrorAction SilentlyContinue }\n"
      "exit $p.ExitCode";
  // The script goes in ahead of the chat on standard input, so the ssh arguments stay the same
  // whatever the options are.
  EXPECT_EQ(cmd->stdin_prefix, powershell_stdin_header("C:/p", launcher));

  cmd = build({{"cwd", "C:/p"}, {"agent", "codex"}, {"remote", {{"target", "win"}}}});
  ASSERT_TRUE(cmd);
  // The prefix is base64 text, so it is decoded before looking for single lines of the script.
  auto decoded = base64_decode(cmd->stdin_prefix);
  ASSERT_TRUE(decoded);
  EXPECT_NE(decoded->find("$psi.Arguments = '/d /s /c \"codex \"app-server\"\"'\n"), std::string::npos);
  // Without a prompt the variable is null, and the clean-up at the end of the script then skips
  // the removal.
  EXPECT_NE(decoded->find("\n$prompt = $null\n"), std::string::npos);
  EXPECT_NE(decoded->find("New-Item -ItemType Directory -Force -Path $skills"), std::string::npos);

  // Inside cmd.exe a percent sign expands variables even between quotes, a double quote ends the
  // quoting and a line break ends the command. Such values are refused, not escaped.
  for (const char* bad : {"a%b", "a\"b", "a\nb", "a\rb"}) {
    cmd = build({{"cwd", "C:/p"}, {"remote", {{"target", "win"}}}, {"model", bad}});
    EXPECT_EQ(cmd ? "" : cmd.error(), std::string("Valor no admitido en Windows: ") + bad);
  }
}

TEST(AgentCommandParts, SanitizePortAndFlags) {
  EXPECT_EQ(sanitize_path_segment("lab_box-22"), "lab-box-22");
  // Replaced characters at either end are trimmed, so no dash is left there; a name made of dashes
  // alone becomes empty.
  EXPECT_EQ(sanitize_path_segment("/srv/my app/"), "srv-my-app");
  EXPECT_EQ(sanitize_path_segment("--"), "");
  // Characters outside ASCII are replaced as well: the ñ at the start is trimmed away, while ú
  // leaves one dash although it takes two bytes.
  EXPECT_EQ(sanitize_path_segment("ñandú.v2"), "and-.v2");
  EXPECT_EQ(sanitize_path_segment(std::string(100, 'a')), std::string(80, 'a'));
  // The input has 81 characters and is cut to 80 after the trimming, so the dash from the slash
  // stays at the end.
  EXPECT_EQ(sanitize_path_segment(std::string(79, 'a') + "/b"), std::string(79, 'a') + "-");
  EXPECT_EQ(port_text(std::nullopt, "-"), "-");
  EXPECT_EQ(port_text(22, "-"), "22");
  Args args;
  // A missing or empty value adds neither the flag nor the value; a single space counts as a value
  // and adds both.
  push_flag_value(args, "--model", std::nullopt);
  push_flag_value(args, "--model", "");
  push_flag_value(args, "--model", " ");
  EXPECT_EQ(args, (Args{"--model", " "}));
}

TEST(ChatOptionsReader, FormsAndErrors) {
  // Options may also come as an array of nine values in field order, and so may the remote and the
  // brain inside them.
  auto ok = read_chat_options(json::array({"codex", "/w", {"h", 22}, nullptr, nullptr, nullptr, nullptr, true,
                                           {"/v", nullptr}}));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->agent, "codex");
  EXPECT_EQ(ok->remote, (Remote{"h", 22}));
  EXPECT_TRUE(ok->here);
  EXPECT_EQ(ok->brain->vault, "/v");
  // Each text names the field or the type at fault. An array must have the exact number of
  // elements, so two are too few and ten too many.
  struct Case {
    json value;
    std::string error;
  } cases[] = {
      {{{"agent", "claude"}}, "missing field `cwd`"},
      {{{"cwd", 3}}, "invalid type: integer `3`, expected a string"},
      {{{"cwd", "/w"}, {"here", "yes"}}, "invalid type: string \"yes\", expected a boolean"},
      {{{"cwd", "/w"}, {"remote", {{"port", 1}}}}, "missing field `target`"},
      {{{"cwd", "/w"}, {"brain", {{"project", "p"}}}}, "missing field `vault`"},
      {{{"cwd", "/w"}, {"brain", "v"}}, "invalid type: string \"v\", expected struct BrainTarget"},
      {{{"cwd", "/w"}, {"brain", {"v"}}}, "invalid length 1, expected struct BrainTarget with 2 elements"},
      {json::array({nullptr, "/w"}), "invalid length 2, expected struct ChatOptions with 9 elements"},
      {json::array({nullptr, "/w", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1}),
       "invalid length 10, expected fewer elements in array"},
      {"x", "invalid type: string \"x\", expected struct ChatOptions"},
  };
  for (const auto& c : cases) {
    auto r = read_chat_options(c.value);
    EXPECT_EQ(r ? "" : r.error(), c.error) << c.value.dump();
  }
}

}  // namespace

// A row that names too little would make other processes count as its agent
// (an empty package is found in every word of every process) or leave a chat
// without its arguments or its login check.
TEST(AgentCliTable, EveryRowIsWhole) {
  // Names seen so far; each row is compared with them before its own is added, so it does not
  // count itself.
  std::vector<std::string_view> names;
  for (const auto& cli : agent_clis()) {
    // Puts the row's name into a failure message, since the same checks run for each row.
    SCOPED_TRACE(std::string(cli.name));
    EXPECT_FALSE(cli.name.empty());
    EXPECT_EQ(cli.name.find_first_of("/ "), std::string_view::npos);
    EXPECT_FALSE(cli.label.empty());
    EXPECT_FALSE(cli.status_command.empty());
    EXPECT_NE(cli.chat_args, nullptr);
    EXPECT_NE(cli.attach_brain, nullptr);
    EXPECT_NE(cli.read_login, nullptr);
    // "@scope/name": a path segment of its own, never a piece of any word.
    EXPECT_EQ(cli.package.substr(0, 1), "@");
    EXPECT_NE(cli.package.find('/'), std::string_view::npos);
    EXPECT_EQ(std::count(names.begin(), names.end(), cli.name), 0) << "a name twice";
    names.push_back(cli.name);
  }
  // With an empty table the loop would check nothing and pass.
  EXPECT_FALSE(names.empty());
}
