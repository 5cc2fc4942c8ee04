// Agents, status probes and file listings on ssh targets (a real sshd on
// 127.0.0.1, the Windows stand-in shell) and claude here for a remote
// project, all through velto-harness run as the fixture's client account.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "../fixtures/harness_session.hpp"
#include "../fixtures/sshd_fixture.hpp"
#include "../fixtures/wait.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string kStandins = VELTO_SOURCE_DIR "/tests/standins";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream closes at the end of the statement, so the text is on disk when the
// function returns.
void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The command passes through a shell, so callers put quotes around paths; one of the folders has a
// space in its name.
int run(const std::string& cmd) { return std::system(cmd.c_str()); }

// The last record number the Windows stand-in wrote (waits for it a little).
std::string last_index(const std::string& records) {
  std::string last;
  // Waits only until there is some record, not a newer one, so call it once the run of interest
  // has been recorded. After 5 s without any it returns an empty string.
  velto::testing::wait_until([&] {
    std::istringstream in(read_file(records + "/index"));
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) last = line;
    return !last.empty();
  }, std::chrono::seconds(5));
  return last;
}

// Every test gets its own sshd, client folder and harness process. Commands go through ok(), which
// waits for the answer; chat output and exit events come separately and are gathered by collect()
// into `texts` and `events`, where exit_of() looks them up.
class RemoteAgents : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    sshd = velto::testing::SshdFixture::start(&why);
    // The skip leaves SetUp at once, but TearDown still runs, with `h` null and `local` empty.
    if (!sshd) GTEST_SKIP() << why;
    // The stand-ins on the login PATH of the "key" account.
    std::string home = sshd->home("key");
    fs::create_directories(home + "/bin");
    fs::copy_file(kStandins + "/claude", home + "/bin/claude", fs::copy_options::overwrite_existing);
    fs::create_symlink("claude", home + "/bin/codex");
    write_file(home + "/.bash_profile", "export PATH=\"$HOME/bin:$PATH\"\n");
    fs::create_directories(home + "/proj dir/sub");
    write_file(home + "/proj dir/sub/a.txt", "a");
    write_file(home + "/proj dir/.hidden", "h");
    write_file(home + "/proj dir/fnl\nname.txt", "n");  // left out, not two names
    // The files were created by the test's own user; the account has to own them to work in its
    // home. The trailing colon also sets the account's login group.
    run("chown -R velto-test-key: '" + home + "'");

    // The client's own folder: data folder, a login shell that gives the
    // stand-ins' PATH, and the local stand-in's records.
    local = fs::path("/tmp") / ("velto-remote-agents-" + std::to_string(::getpid()));
    fs::remove_all(local);
    fs::create_directories(local / "data");
    fs::create_directories(local / "rec");
    // Whatever arguments it gets, this shell prints the PATH between the two markers, so the
    // result does not depend on the profile of the machine running the tests.
    write_file(local / "login-shell",
               "#!/bin/sh\nprintf '\\n__VELTO_PATH__%s__VELTO_END__\\n' '" + kStandins + ":/usr/bin:/bin'\n");
    fs::permissions(local / "login-shell", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                                               fs::perms::group_exec | fs::perms::others_exec);
    run("chown -R " + sshd->client_user() + ": '" + local.string() + "'");
    h = std::make_unique<velto::testing::HarnessSession>(
        sshd->as_client({VELTO_BINARY_DIR "/src/app/velto-harness"},
                        {"XDG_DATA_HOME=" + (local / "data").string(), "SHELL=" + (local / "login-shell").string(),
                         "STANDIN_DIR=" + (local / "rec").string()}));
    ASSERT_TRUE(h->started());
  }
  void TearDown() override {
    // The program is ended before its data folder is deleted. The emptiness check covers a skipped
    // SetUp, where `local` was never set.
    h.reset();
    if (!local.empty()) fs::remove_all(local);
  }

  json remote(const std::string& account) { return {{"target", sshd->target(account)}, {"port", sshd->port()}}; }
  // A failed call is recorded as a non-fatal failure and gives a null json, so callers assert
  // is_number() before they use an id.
  json ok(int id, const std::string& cmd, const json& args) {
    auto r = h->call(id, cmd, args);
    EXPECT_TRUE(r && r->contains("ok")) << cmd << ": " << (r ? r->dump() : "no answer");
    return r && r->contains("ok") ? (*r)["ok"] : json();
  }
  // Collects channel texts and events until `done` holds or 30 s pass.
  bool collect(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The condition is tested before pumping, so a call returns at once when what it waits for was
    // collected earlier.
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      h->pump(std::chrono::milliseconds(100));
      for (auto& line : h->take_others()) {
        // The key is the number given in `onEvent`: "__CHANNEL__:5" fills texts[5].
        if (line.contains("channel") && line.contains("text")) texts[line["channel"].get<int>()].push_back(line["text"].get<std::string>());
        if (line.contains("event")) events.push_back(line);
      }
    }
    return true;
  }
  // Events pile up over the whole test, so both name and id must match. An empty result means the
  // event has not been collected yet, which makes this usable as a collect() condition.
  std::optional<json> exit_of(const std::string& name, const json& id) {
    for (auto& e : events)
      if (e["event"] == name && e["payload"]["id"] == id) return e["payload"];
    return std::nullopt;
  }

  // Declared before `h`, so the server is destroyed after the program that connects to it.
  std::unique_ptr<velto::testing::SshdFixture> sshd;
  std::unique_ptr<velto::testing::HarnessSession> h;
  fs::path local;
  std::map<int, std::vector<std::string>> texts;
  std::vector<json> events;
};

TEST_F(RemoteAgents, StatusAndFilesOnPosixAndWindowsTargets) {
  json claude = ok(1, "agent_status", {{"agent", "claude"}, {"remote", remote("key")}});
  // The json type sorts its keys, so comparing the dumped text is stable and also catches added or
  // missing fields.
  EXPECT_EQ(claude.dump(),
            R"({"account":"ana@example.com","error":null,"installed":true,"loggedIn":true,"plan":"max","version":"2.1.3"})");
  json missing = ok(2, "agent_status", {{"agent", "codex"}, {"remote", remote("dash")}});
  EXPECT_EQ(missing["installed"], false);
  EXPECT_TRUE(missing["error"].is_null());

  // The reply has to be in place before the call. From it "codex-cli 9.1" becomes version "9.1",
  // and "Logged in using ChatGPT - x" becomes account "ChatGPT".
  write_file(sshd->win_reply() + "/stdout", "codex-cli 9.1\n__VELTO_SEP__\nLogged in using ChatGPT - x\n__VELTO_CODE__0\n");
  json win = ok(3, "agent_status", {{"agent", "codex"}, {"remote", remote("win")}});
  EXPECT_EQ(win["version"], "9.1");
  EXPECT_EQ(win["account"], "ChatGPT");
  std::string n = last_index(sshd->win_records());
  // The script is compared whole, so any change to the text sent to Windows has to be repeated
  // here.
  EXPECT_EQ(read_file(sshd->win_records() + "/script-" + n + ".ps1"),
            "if (-not (Get-Command codex -ErrorAction SilentlyContinue)) { '__VELTO_MISSING__'; exit 0 }\n"
            "& codex --version 2>$null | Select-Object -First 1\n'__VELTO_SEP__'\n"
            "& codex login status 2>&1 | ForEach-Object { \"$_\" }\n'__VELTO_CODE__' + $LASTEXITCODE\nexit 0");

  // The unknown name comes back in the status's own `error` field, not as a failed call, so ok()
  // accepts it.
  json unknown = ok(4, "agent_status", {{"agent", "gemini"}, {"remote", remote("key")}});
  EXPECT_EQ(unknown["error"], "agente desconocido: gemini");

  json files = ok(5, "project_files", {{"cwd", sshd->home("key") + "/proj dir"}, {"remote", remote("key")}});
  // Of the three files in the folder only this one is listed, relative to `cwd`: the hidden file
  // and the name with a line feed are left out.
  EXPECT_EQ(files, json::array({"sub/a.txt"}));
  json none = ok(6, "project_files", {{"cwd", "/no/such/place"}, {"remote", remote("key")}});
  EXPECT_EQ(none, json::array());
}

TEST_F(RemoteAgents, ChatsOnPosixAndWindowsTargets) {
  std::string cwd = sshd->home("key") + "/proj dir";
  // The space in `cwd` and the quote in "it's" would break a remote command line that did not
  // quote its values.
  json id = ok(1, "chat_start",
               {{"options", {{"cwd", cwd}, {"remote", remote("key")}, {"resume", "it's"}}},
                {"onEvent", "__CHANNEL__:5"}});
  ASSERT_TRUE(id.is_number());
  // The trailing spaces are cut before sending, so the echo to wait for is "echo:ping".
  ok(2, "chat_send", {{"id", id}, {"line", "ping  "}});
  ASSERT_TRUE(collect([&] {
    for (auto& t : texts[5])
      if (t == "echo:ping") return true;
    return false;
  }));
  ok(3, "chat_send", {{"id", id}, {"line", "quit 4"}});
  ASSERT_TRUE(collect([&] { return exit_of("chat-exit", id).has_value(); }));
  EXPECT_EQ((*exit_of("chat-exit", id))["code"], 4);
  std::string rec = sshd->home("key") + "/standin";
  std::string args;
  // Each argument is recorded with a NUL after it, so the comparison shows exactly where one ends,
  // whatever spaces or quotes it holds.
  for (const char* a : {"-p", "--input-format", "stream-json", "--output-format", "stream-json", "--verbose",
                        "--include-partial-messages", "--permission-prompt-tool", "stdio", "--resume", "it's",
                        "--add-dir"})
    args += std::string(a) + '\0';
  args += sshd->home("key") + "/.velto/skills" + '\0';
  EXPECT_EQ(read_file(rec + "/args.bin"), args);
  EXPECT_EQ(read_file(rec + "/cwd.txt"), cwd + "\n");
  // SetUp does not create this folder; the launch has to.
  EXPECT_TRUE(fs::is_directory(sshd->home("key") + "/.velto/skills"));

  // Windows: the launcher header reaches the bootstrap first, then what chat_send writes.
  json win = ok(4, "chat_start",
                {{"options", {{"cwd", "C:/w"}, {"agent", "codex"}, {"remote", remote("win")}}},
                 {"onEvent", "__CHANNEL__:6"}});
  ASSERT_TRUE(win.is_number());
  ok(5, "chat_send", {{"id", win}, {"line", "{\"jsonrpc\":\"2.0\"}"}});
  // Stopped once the stand-in has read the line, however long that takes.
  ASSERT_TRUE(velto::testing::wait_until([&] {
    // The record number is not known yet, so any stdin record will do; rfind with position 0 tests
    // for the prefix.
    for (auto& e : fs::directory_iterator(sshd->win_records()))
      if (e.path().filename().string().rfind("stdin-", 0) == 0 && read_file(e.path()).find("jsonrpc") != std::string::npos)
        return true;
    return false;
  }));
  ok(6, "chat_stop", {{"id", win}});
  ASSERT_TRUE(collect([&] { return exit_of("chat-exit", win).has_value(); }));
  EXPECT_TRUE((*exit_of("chat-exit", win))["code"].is_null());
  std::string index = last_index(sshd->win_records());
  ASSERT_FALSE(index.empty());
  std::string script = read_file(sshd->win_records() + "/script-" + index + ".ps1");
  // A result of 0 means the script begins with this text: the folder change comes before
  // everything else.
  EXPECT_EQ(script.rfind("Velto-Cd 'C:/w'\n$skills = Join-Path $HOME '.velto\\skills'\n", 0), 0u) << script;
  EXPECT_NE(script.find("$psi.Arguments = '/d /s /c \"codex \"app-server\"\"'\n"), std::string::npos);
  // Only the chat line is in the input record, so the launcher header was used up by the bootstrap
  // and did not leak into the agent's input.
  EXPECT_EQ(read_file(sshd->win_records() + "/stdin-" + index + ".bin"), "{\"jsonrpc\":\"2.0\"}\n");
}

// An agent mid-turn (here running a tool of its own) ends with the program
// when the program is killed.
TEST_F(RemoteAgents, AKilledProgramLeavesNoAgentBehind) {
  // Replaces the harness from SetUp, because the agent takes STANDIN_ON_START from the environment
  // its program was started with. The script writes its own pid and its background sleep's to a
  // temporary file and renames it, so `pids` never appears half written.
  h = std::make_unique<velto::testing::HarnessSession>(sshd->as_client(
      {VELTO_BINARY_DIR "/src/app/velto-harness"},
      {"XDG_DATA_HOME=" + (local / "data").string(), "SHELL=" + (local / "login-shell").string(),
       "STANDIN_DIR=" + (local / "rec").string(),
       "STANDIN_ON_START=sleep 360.1 & echo $$ $! >\"$STANDIN_DIR/pids.tmp\"; mv \"$STANDIN_DIR/pids.tmp\" \"$STANDIN_DIR/pids\""}));
  ASSERT_TRUE(h->started());
  fs::path project = local / "project";
  fs::create_directories(project);
  run("chown " + sshd->client_user() + ": '" + project.string() + "'");
  json id = ok(1, "chat_start", {{"options", {{"cwd", project.string()}}}, {"onEvent", "__CHANNEL__:1"}});
  ASSERT_TRUE(id.is_number());
  ok(2, "chat_send", {{"id", id}, {"line", "a turn"}});
  std::vector<pid_t> pids;
  ASSERT_TRUE(velto::testing::wait_until([&] {
    std::istringstream in(read_file(local / "rec/pids"));
    // Each try starts from an empty list; otherwise pids from an earlier try would be counted
    // again.
    pids.clear();
    for (pid_t p; in >> p;) pids.push_back(p);
    return pids.size() == 2;
  }));
  // The command name in /proc stat may itself contain spaces or brackets, so the state is found
  // from the last ')': in "123 (sleep) S 1" that is index 10 and the state is at 12. A missing
  // file or a zombie counts as ended.
  auto runs = [](pid_t p) {
    std::string stat = read_file("/proc/" + std::to_string(p) + "/stat");
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
  };
  // SIGKILL cannot be caught, so the program gets no chance to clean up and the agent's end cannot
  // depend on its exit code path.
  ASSERT_EQ(::kill(h->pid(), SIGKILL), 0);
  for (pid_t p : pids) EXPECT_TRUE(velto::testing::wait_until([&] { return !runs(p); }, std::chrono::seconds(3))) << p;
}

TEST_F(RemoteAgents, LocalClaudeAndClaudeHereWithTheRealLaunchPieces) {
  fs::path project = local / "project";
  fs::create_directories(project);
  run("chown " + sshd->client_user() + ": '" + project.string() + "'");
  json id = ok(1, "chat_start",
               {{"options", {{"cwd", project.string()}, {"brain", {{"vault", "/brain"}}}}}, {"onEvent", "__CHANNEL__:1"}});
  ASSERT_TRUE(id.is_number());
  ok(2, "chat_send", {{"id", id}, {"line", "quit 0"}});
  ASSERT_TRUE(collect([&] { return exit_of("chat-exit", id).has_value(); }));
  std::string harness = VELTO_BINARY_DIR "/src/app/velto-harness";
  std::string args = read_file(local / "rec/args.bin");
  // The NULs on both sides show that the configuration is one whole argument directly after its
  // flag. Its command is the harness's own path with links resolved, hence canonical().
  EXPECT_NE(args.find(std::string("--mcp-config") + '\0' +
                      "{\"mcpServers\":{\"velto-brain\":{\"args\":[\"--mcp-brain\",\"/brain\",\"-\",\"Claude\"],"
                      "\"command\":\"" + fs::canonical(harness).string() + "\",\"type\":\"stdio\"}}}" + '\0'),
            std::string::npos);
  std::string env = read_file(local / "rec/env.txt");
  EXPECT_NE(env.find("CLAUDE_CODE_DISABLE_AUTO_MEMORY=1\n"), std::string::npos);
  EXPECT_NE(env.find("PATH=" + kStandins + ":/usr/bin:/bin\n"), std::string::npos);

  // With `here` the agent runs on the client although the project is remote, so its records appear
  // in the local `rec` folder, replacing those of the first chat.
  json here = ok(3, "chat_start",
                 {{"options", {{"cwd", "/srv/my app"}, {"remote", remote("key")}, {"here", true}}},
                  {"onEvent", "__CHANNEL__:2"}});
  ASSERT_TRUE(here.is_number());
  ok(4, "chat_send", {{"id", here}, {"line", "quit 0"}});
  ASSERT_TRUE(collect([&] { return exit_of("chat-exit", here).has_value(); }));
  fs::path placeholder = local / "data/dev.velto.desktop/remote-projects" /
                         ("velto-test-key-127.0.0.1-" + std::to_string(sshd->port())) / "srv-my-app";
  EXPECT_EQ(read_file(local / "rec/cwd.txt"), placeholder.string() + "\n");
  args = read_file(local / "rec/args.bin");
  // The agent is given the ssh target, port and real folder through this server entry. The
  // searched text stops after the argument list, so the fields behind it are not checked.
  EXPECT_NE(args.find("{\"mcpServers\":{\"velto\":{\"args\":[\"--mcp-remote\",\"" + sshd->target("key") + "\",\"" +
                      std::to_string(sshd->port()) + "\",\"/srv/my app\"]"),
            std::string::npos);
  // Unlike the chat run on the remote host, this one must not be given the remote skills folder.
  EXPECT_EQ(args.find("--add-dir"), std::string::npos);
}

}  // namespace
