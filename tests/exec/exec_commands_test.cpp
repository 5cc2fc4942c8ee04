// The machine commands through velto-harness: on this computer, and against
// a real sshd (tests/fixtures) with the harness run as the client account.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "../fixtures/harness_session.hpp"
#include "../fixtures/sshd_fixture.hpp"
#include "../fixtures/wait.hpp"
#include "core/base64.hpp"
#include "ssh/ssh_command.hpp"
#include "ssh/ssh_master.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using velto::testing::HarnessSession;
using velto::testing::SshdFixture;
using namespace std::chrono_literals;

namespace {

// The path is put together at compile time from VELTO_BINARY_DIR, so the harness has to be built
// in that tree before these tests can start it.
const std::string kHarness = VELTO_BINARY_DIR "/src/app/velto-harness";

// Owns one folder under /tmp for the life of the object. It must not be copied: the copy's
// destructor would remove the folder that the first object still uses.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/velto-machine-test-XXXXXX";
    // mkdtemp makes the folder with mode 0700. The chmod after it lets other accounts enter and
    // read, but not write; a test whose harness writes here as the client account has to widen it
    // further.
    path = ::mkdtemp(tmpl);
    ::chmod(path.c_str(), 0755);
  }
  ~TempDir() {
    // With an error_code, remove_all reports a failure there instead of throwing, which a
    // destructor must not do.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Makes the missing parent folders and replaces a file that is already there. The stream closes on
// return, so the text is on disk before the caller's next command reads it.
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << text;
}

// A process's files under /proc fail to read once it has ended (ESRCH, which
// an istreambuf_iterator would throw); streaming the buffer reads them as empty.
std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream text;
  // When there is nothing to copy, this sets failbit on `text` but does not throw, and str() is
  // still "". A file that is missing and one that is empty therefore look the same to the caller.
  text << f.rdbuf();
  return text.str();
}

// A wrong answer is recorded with EXPECT, so the calling test goes on with a null json. Commands
// without a result also answer null: an is_null() check in a test therefore relies on the EXPECT
// here to tell the two apart.
json ok_of(const std::optional<json>& r) {
  EXPECT_TRUE(r && r->contains("ok")) << (r ? r->dump() : "no answer");
  return r && r->contains("ok") ? (*r)["ok"] : json();
}

// The counterpart of ok_of for calls that must be refused. An answer holding "ok", or none before
// the wait ends, fails the test and gives an empty text.
std::string err_of(const std::optional<json>& r) {
  EXPECT_TRUE(r && r->contains("err")) << (r ? r->dump() : "no answer");
  return r && r->contains("err") ? (*r)["err"].get<std::string>() : std::string();
}

// Folds a listing into strings that compare in one step: {"name":"repo","git":true} becomes
// "repo+", and without git just "repo". The order is kept as received, so comparing the result
// also checks the sorting.
std::vector<std::string> names(const json& listing) {
  std::vector<std::string> out;
  for (const auto& d : listing["dirs"]) out.push_back(d["name"].get<std::string>() + (d["git"].get<bool>() ? "+" : ""));
  return out;
}

// Whether the memory of process `pid` holds `needle` anywhere (as a process
// of the same account could read it through /proc/<pid>/mem).
bool memory_holds(const std::string& pid, const std::string& needle) {
  std::ifstream maps("/proc/" + pid + "/maps");
  int mem = ::open(("/proc/" + pid + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  // A process that has ended, or whose memory may not be opened, counts as not holding the text. A
  // caller that expects false needs some other sign that the memory was really read.
  if (mem < 0) return false;
  bool found = false;
  std::string line;
  while (!found && std::getline(maps, line)) {
    unsigned long from = 0, to = 0;
    char perms[5] = {};
    // A line such as "00400000-00452000 r-xp ..." gives from 0x400000, to 0x452000 and "r-xp", so
    // 0x52000 bytes are read below. `perms` has five places for the four letters and the closing
    // NUL.
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) != 3 || perms[0] != 'r') continue;
    // These pages are supplied by the kernel and are not the process's own data. "[vvar" has no
    // closing bracket so that longer names beginning with it match too.
    if (line.find("[vvar") != std::string::npos || line.find("[vsyscall]") != std::string::npos) continue;
    std::string bytes(to - from, '\0');
    // A mapping that cannot be read gives -1 and is passed over. After a short read only the n
    // bytes received are searched, not the zeros behind them. Each mapping is searched alone, so a
    // text lying across two of them is not found.
    ssize_t n = ::pread(mem, bytes.data(), bytes.size(), static_cast<off_t>(from));
    if (n > 0) found = std::string_view(bytes.data(), static_cast<std::size_t>(n)).find(needle) != std::string::npos;
  }
  ::close(mem);
  return found;
}

}  // namespace

TEST(ExecCommandsLocal, ProjectExecArgumentsAnswersAndKill) {
  HarnessSession h({kHarness});
  ASSERT_TRUE(h.started());
  // Each row pairs a set of arguments with the whole error text expected for it, so a change of
  // wording in the harness shows up here.
  struct Bad {
    json args;
    std::string err;
  } bad[] = {
      {json::object(), "invalid args `cwd` for command `project_exec`: command project_exec missing required key cwd"},
      {{{"cwd", "/tmp"}, {"script", "true"}, {"timeoutMs", 1.5}},
       "invalid args `timeoutMs` for command `project_exec`: invalid type: floating point `1.5`, expected u64"},
      {{{"cwd", "/tmp"}, {"script", "true"}, {"timeoutMs", -1}},
       "invalid args `timeoutMs` for command `project_exec`: invalid value: integer `-1`, expected u64"},
      {{{"cwd", "/tmp"}, {"remote", {{"port", 1}}}, {"script", "true"}},
       "invalid args `remote` for command `project_exec`: missing field `target`"},
  };
  int id = 1;
  // The first row lacks `script` as well as `cwd`, and the text expected names `cwd`.
  for (const auto& b : bad) EXPECT_EQ(err_of(h.call(id++, "project_exec", b.args)), b.err);

  // A non-zero code resolves; a huge limit is clamped.
  auto r = h.call(id++, "project_exec",
                  {{"cwd", "/tmp"}, {"script", "cat; echo out; echo err >&2; exit 3"}, {"stdin", "in "},
                   {"timeoutMs", 18446744073709551615ull}, {"id", nullptr}});
  // `cat` copies "in " without a line end, so the output of `echo out` continues the same line:
  // "in out\n". The limit sent is 2^64 - 1, the largest u64, and a null `id` is taken as a run
  // without one.
  auto ran = ok_of(r);
  // The whole object is compared, so a field added to the answer or dropped from it fails here
  // too.
  EXPECT_EQ(ran, json({{"stdout", "in out\n"}, {"stderr", "err\n"}, {"code", 3}, {"truncated", false},
                       {"timedOut", false}}));

  // Kill by run id, a refused duplicate id, a kill of an unknown id.
  TempDir marks;
  // The script makes this file after its echo, so once it exists "before\n" has been written and
  // the kill cannot come ahead of it. send() does not wait for the answer, which leaves run 100 in
  // progress during calls 101 to 103; reply(100) collects it.
  const fs::path began = marks.path / "began";
  h.send(100, "project_exec", {{"cwd", "/tmp"}, {"script", "echo before; : >'" + began.string() + "'; sleep 30"}, {"id", "run-1"}});
  ASSERT_TRUE(velto::testing::wait_for_file(began));
  EXPECT_EQ(err_of(h.call(101, "project_exec", {{"cwd", "/tmp"}, {"script", "true"}, {"id", "run-1"}})),
            "Ya hay una ejecución en curso con el id run-1");
  // Unknown and live ids both answer null: the caller is not told whether there was a run to kill.
  EXPECT_TRUE(ok_of(h.call(102, "project_exec_kill", {{"id", "nobody"}})).is_null());
  EXPECT_TRUE(ok_of(h.call(103, "project_exec_kill", {{"id", "run-1"}})).is_null());
  // Ten seconds is well under the script's sleep of 30, so a kill without effect fails here
  // instead of passing late.
  auto killed = ok_of(h.reply(100, 10s));
  EXPECT_EQ(killed["stdout"], "before\n");
  EXPECT_TRUE(killed["code"].is_null());
  // The code is null after a kill and after a time-out alike; this field is what tells them apart.
  EXPECT_EQ(killed["timedOut"], false);
  EXPECT_EQ(err_of(h.call(104, "project_exec_kill", json::object())),
            "invalid args `id` for command `project_exec_kill`: command project_exec_kill missing required key id");

  // Zero means a limit that is already over, not the absence of one.
  auto timed = ok_of(h.call(105, "project_exec", {{"cwd", "/tmp"}, {"script", "sleep 10"}, {"timeoutMs", 0}}));
  EXPECT_EQ(timed["timedOut"], true);
  EXPECT_TRUE(timed["code"].is_null());
  // A folder that cannot be entered is an error of the command itself, not a run that ended with a
  // code.
  EXPECT_EQ(err_of(h.call(106, "project_exec", {{"cwd", "/nonexistent-folder"}, {"script", "true"}})),
            "No such file or directory");
}

TEST(ExecCommandsLocal, ListDirsTranscriptsAndControlOptions) {
  TempDir t;
  const fs::path home = t.path / "home";
  // The names cover a pair differing only in case, a hidden folder, a quote, a repository, a
  // nested folder and three names with control characters. The listing expected below leaves out
  // those three and shows `sub` without its `inner`.
  for (const char* d : {"beta", "Alpha", "alpha", ".hidden", "it's", "repo/.git", "worktree", "sub/inner", "nl\nname",
                        "esc\x1b", ".nl\ndot"})
    fs::create_directories(home / d);
  // Here .git is a file that points elsewhere. Only a .git folder earns the mark: `repo` is
  // expected as "repo+" and this one as plain "worktree".
  write_file(home / "worktree/.git", "gitdir: /elsewhere\n");
  write_file(home / "file.txt", "x");
  // A link to a folder is listed like a folder, under the link's own name.
  fs::create_directory_symlink(home / "beta", home / "link");
  // The folder is called p1 while the calls below pass the cwd "/tmp", so the transcript has to be
  // found by its session id and not through the cwd. The é checks that text beyond ASCII comes
  // back unchanged.
  write_file(home / ".claude/projects/p1/0d4f-AB.jsonl", "{\"a\":1}\n{\"b\":\"é\"}\n");

  // `env` changes HOME for the harness alone; the test's own environment stays as it was.
  HarnessSession h({"/usr/bin/env", "HOME=" + home.string(), kHarness});
  auto listing = ok_of(h.call(1, "list_dirs", {{"path", ""}}));
  // An empty path stands for the home folder, and the answer gives its full path.
  EXPECT_EQ(listing["path"], home.string());
  EXPECT_EQ(names(listing),
            (std::vector<std::string>{".claude", ".hidden", "Alpha", "alpha", "beta", "it's", "link", "repo+", "sub",
                                      "worktree"}));
  EXPECT_EQ(ok_of(h.call(2, "list_dirs", {{"path", "~/sub"}}))["path"], (home / "sub").string());
  // This folder exists only in the test's home and is empty. An ok answer with no names shows that
  // the quote did not break the path.
  EXPECT_EQ(names(ok_of(h.call(3, "list_dirs", {{"path", "it's"}}))), std::vector<std::string>{});
  auto missing = err_of(h.call(4, "list_dirs", {{"path", (home / "nope").string()}}));
  EXPECT_NE(missing.find("nope"), std::string::npos) << missing;
  EXPECT_EQ(err_of(h.call(5, "list_dirs", json::object())),
            "invalid args `path` for command `list_dirs`: command list_dirs missing required key path");

  EXPECT_EQ(ok_of(h.call(10, "claude_transcript", {{"cwd", "/tmp"}, {"sessionId", "0d4f-AB"}})),
            "{\"a\":1}\n{\"b\":\"é\"}\n");
  // A session without a transcript gives an empty text, not an error.
  EXPECT_EQ(ok_of(h.call(11, "claude_transcript", {{"cwd", "/tmp"}, {"sessionId", "no-such-id"}})), "");
  int id = 12;
  // A path, a space, a wildcard, nothing at all and a shell separator: each is refused by its
  // form, with the same text, instead of being looked up.
  for (const char* bad : {"../x", "a b", "a*", "", "x;y"})
    EXPECT_EQ(err_of(h.call(id++, "claude_transcript", {{"cwd", "/tmp"}, {"sessionId", bad}})),
              "id de sesión no válido")
        << bad;

  auto opts = ok_of(h.call(30, "ssh_control_opts"));
  ASSERT_EQ(opts.size(), 6u);
  // ssh itself replaces %C with a hash of the connection's details, so each connection gets its
  // own socket in the folder of this uid.
  EXPECT_EQ(opts[5], "ControlPath=/tmp/velto-ssh-" + std::to_string(::getuid()) + "/%C");

  // Without a HOME there is no control folder: no options, and no connection.
  HarnessSession nohome({"/usr/bin/env", "-u", "HOME", kHarness});
  EXPECT_EQ(ok_of(nohome.call(1, "ssh_control_opts")), json::array());
  EXPECT_EQ(err_of(nohome.call(2, "ssh_connect", {{"remote", {{"target", "127.0.0.1"}, {"port", 1}}}})),
            "no se pudo preparar la carpeta de conexiones ssh");
  // ssh would read a target that starts with "-" as an option. This harness has no control folder
  // either, so getting this text and not the one above shows that the target is checked first.
  EXPECT_EQ(err_of(nohome.call(3, "ssh_connect", {{"remote", {{"target", "-oProxyCommand=true"}}}})),
            "El destino ssh no puede empezar por \"-\": -oProxyCommand=true");
}

// Gives each test its own sshd and its own harness, the latter run as the client account. The test
// process acts on files and processes of other accounts, while the harness sees only what the
// client account may.
class ExecCommandsRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    sshd_ = SshdFixture::start(&why);
    // A skip in SetUp also keeps the test body from running, so the bodies can use sshd_ and h_
    // without checking them.
    if (!sshd_) GTEST_SKIP() << why;
    h_ = std::make_unique<HarnessSession>(sshd_->as_client({kHarness}, {case_marker()}));
    ASSERT_TRUE(h_->started());
  }
  // In the environment of this test's harness and of what it starts, the
  // ssh masters too: other tests may run as the same client account.
  std::string case_marker() const { return "VELTO_MACHINE_CASE=" + sshd_->dir(); }
  json remote(const std::string& account) { return {{"target", sshd_->target(account)}, {"port", sshd_->port()}}; }
  // Ids count up from 1. Tests that send without waiting choose fixed ids from 500 upwards, far
  // beyond what this counter reaches in one test.
  int next() { return ++id_; }

  std::unique_ptr<SshdFixture> sshd_;
  // Declared after sshd_ and so destroyed before it: the harness ends while the server it is
  // connected to still runs.
  std::unique_ptr<HarnessSession> h_;
  int id_ = 0;
};

// The order of the calls matters, because each connection that succeeds leaves a master which
// later calls to the same account use. The refusals therefore have to come before the right
// password is given.
TEST_F(ExecCommandsRemote, ConnectWithKeyPasswordAndTheirFailures) {
  auto& h = *h_;
  EXPECT_EQ(ok_of(h.call(next(), "ssh_connect", {{"remote", remote("key")}})), json({{"os", "posix"}}));
  // A second call finds the live master.
  EXPECT_EQ(ok_of(h.call(next(), "ssh_connect", {{"remote", remote("key")}})), json({{"os", "posix"}}));

  // The password account refuses batch mode, then takes the password.
  auto refused = err_of(h.call(next(), "ssh_connect", {{"remote", remote("pass")}}));
  EXPECT_NE(refused.find("Permission denied"), std::string::npos) << refused;
  // Tried while the account has no master yet; with one open, the connection would succeed
  // whatever the secret.
  auto wrong = err_of(h.call(next(), "ssh_connect", {{"remote", remote("pass")}, {"secret", "wrong-password"}}));
  EXPECT_NE(wrong.find("Permission denied"), std::string::npos) << wrong;
  EXPECT_EQ(ok_of(h.call(next(), "ssh_connect", {{"remote", remote("pass")}, {"secret", sshd_->password()}})),
            json({{"os", "posix"}}));
  // The master opened with the password now carries batch runs.
  auto run = ok_of(h.call(next(), "project_exec", {{"cwd", "~"}, {"remote", remote("pass")}, {"script", "whoami"}}));
  // The run is given no secret, so the account name in its output shows that it went through the
  // master opened above.
  EXPECT_EQ(run["stdout"], "velto-test-pass\n");
  // The harness, as velto's core, kept no copy of either password it was given.
  EXPECT_FALSE(memory_holds(std::to_string(h.pid()), sshd_->password()));
  EXPECT_FALSE(memory_holds(std::to_string(h.pid()), "wrong-password"));
  // The askpass file holds no secret, no pipe that served it is left, and no
  // process of the account (the master that stays above all) carries it.
  const std::string control = "/tmp/velto-ssh-" + std::to_string(sshd_->client_uid());
  // The folder is named after the uid that the harness runs under, which is the client account's
  // and not the test's.
  EXPECT_EQ(read_file(control + "/askpass"), velto::kAskpassScript);
  for (const auto& e : fs::directory_iterator(control))
    EXPECT_NE(e.path().filename().string().rfind("secret-", 0), 0u) << e.path();
  std::size_t looked = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    struct stat st;
    const std::string pid = e.path().filename();
    // Entries of /proc that are not numbers are not processes. The harness is left out because it
    // has been checked above.
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(h.pid())) continue;
    // A process may end between the listing and this call; a failed stat just passes it over.
    if (::stat(e.path().c_str(), &st) != 0 || st.st_uid != sshd_->client_uid()) continue;
    // This keeps to processes started by this test's harness. It also proves that the memory of
    // `pid` can be read, without which the check below would pass on a process it could not look
    // into.
    if (!memory_holds(pid, case_marker())) continue;
    ++looked;
    EXPECT_FALSE(memory_holds(pid, sshd_->password())) << read_file(e.path() / "cmdline");
  }
  EXPECT_GE(looked, 1u);  // the masters at least
  // Another connection to the machine opens through that master without asking.
  EXPECT_EQ(ok_of(h.call(next(), "ssh_connect", {{"remote", remote("pass")}})), json({{"os", "posix"}}));

  // Nothing listens: ssh's own line comes back.
  auto closed = err_of(h.call(next(), "ssh_connect", {{"remote", {{"target", "127.0.0.1"}, {"port", 1}}}}));
  EXPECT_NE(closed.find("Connection refused"), std::string::npos) << closed;
  // No ssh_connect came before for this target, yet project_exec reports ssh's own line as well.
  auto probe = err_of(h.call(next(), "project_exec", {{"cwd", "~"}, {"remote", {{"target", "127.0.0.1"}, {"port", 1}}},
                                                      {"script", "true"}}));
  EXPECT_NE(probe.find("Connection refused"), std::string::npos) << probe;
}

// The accounts differ in login shell, and the same script must give the same output, errors and
// code on each of them.
TEST_F(ExecCommandsRemote, PosixRunsOnEveryLoginShell) {
  auto& h = *h_;
  for (const char* account : {"key", "dash", "sh"}) {
    // The space in the name tests the quoting of the cwd. The test process makes the folder, so it
    // is handed over to the account; -1 leaves the group as it is.
    fs::create_directories(sshd_->home(account) + "/w d");
    ::chown((sshd_->home(account) + "/w d").c_str(), ::getpwnam(sshd_->user(account).c_str())->pw_uid, -1);
    auto r = ok_of(h.call(next(), "project_exec",
                          {{"cwd", "~/w d"},
                           {"remote", remote(account)},
                           {"script", "pwd; cat; printf '%s\\n' \"it's\" '$HOME' >&2; echo __VELTO_BEGIN__; exit 4"},
                           {"stdin", "input\n"}}));
    // `pwd` shows that ~ was expanded on the machine, then comes the input copied by `cat`. The
    // marker text printed by the script itself has to come back like any other output.
    EXPECT_EQ(r["stdout"], sshd_->home(account) + "/w d\ninput\n__VELTO_BEGIN__\n") << account;
    // $HOME stands in single quotes in the script, so it must arrive unexpanded: no shell on the
    // way may evaluate it a first time.
    EXPECT_EQ(r["stderr"], "it's\n$HOME\n") << account;
    EXPECT_EQ(r["code"], 4) << account;
  }

  // Kill by run id (what the run wrote before it is kept), a time-out, and
  // output caps with a producer far above them.
  h.send(500, "project_exec", {{"cwd", "~"}, {"remote", remote("key")}, {"script", "echo before; : >began; sleep 30"}, {"id", "r"}});
  // The script names the file without a folder, so it lands in its cwd "~", the home looked at
  // here. As in the local test, it appears only after "before" was written.
  ASSERT_TRUE(velto::testing::wait_for_file(sshd_->home("key") + "/began"));
  EXPECT_TRUE(ok_of(h.call(501, "project_exec_kill", {{"id", "r"}})).is_null());
  auto killed = ok_of(h.reply(500, 10s));
  EXPECT_EQ(killed["stdout"], "before\n");
  EXPECT_TRUE(killed["code"].is_null());
  EXPECT_EQ(killed["timedOut"], false);

  auto timed = ok_of(h.call(next(), "project_exec",
                            {{"cwd", "~"}, {"remote", remote("key")}, {"script", "sleep 30"}, {"timeoutMs", 800}}));
  EXPECT_EQ(timed["timedOut"], true);
  EXPECT_TRUE(timed["code"].is_null());

  auto big = ok_of(h.call(next(), "project_exec",
                          {{"cwd", "~"}, {"remote", remote("key")}, {"script", "head -c 50000000 /dev/zero | tr '\\0' y"}}));
  // Of the 50,000,000 bytes produced, 262144 (256 * 1024) are kept. Code 0 shows that the rest was
  // still read: had the pipe been closed at the cap, `tr` would have failed to write.
  EXPECT_EQ(big["stdout"].get<std::string>().size(), 262144u);
  EXPECT_EQ(big["truncated"], true);
  EXPECT_EQ(big["code"], 0);

  // list_dirs and claude_transcript on the remote home.
  const std::string home = sshd_->home("key");
  fs::create_directories(home + "/proj/repo/.git");
  fs::create_directories(home + "/proj/Zed");
  fs::create_directories(home + "/proj/nl\nname");  // would list as "nl"
  fs::create_directories(home + "/proj/cr\r");
  write_file(home + "/.claude/projects/x/abc-1.jsonl", "line\n");
  // All of this was made by the test process and is handed to the account that will list it. The
  // iterator yields what is below `home`, not `home` itself.
  for (auto& p : fs::recursive_directory_iterator(home))
    ::chown(p.path().c_str(), ::getpwnam("velto-test-key")->pw_uid, -1);
  auto listing = ok_of(h.call(next(), "list_dirs", {{"remote", remote("key")}, {"path", "~/proj"}}));
  EXPECT_EQ(listing["path"], home + "/proj");
  // Sorted without regard to case: by bytes, 'Z' (0x5a) would come before 'r' (0x72). The two
  // names with control characters are left out, as in the local listing.
  EXPECT_EQ(names(listing), (std::vector<std::string>{"repo+", "Zed"}));
  auto root = ok_of(h.call(next(), "list_dirs", {{"remote", remote("dash")}, {"path", "/"}}));
  EXPECT_EQ(root["path"], "/");
  EXPECT_EQ(ok_of(h.call(next(), "claude_transcript", {{"cwd", "~"}, {"remote", remote("key")}, {"sessionId", "abc-1"}})),
            "line\n");
  EXPECT_EQ(ok_of(h.call(next(), "claude_transcript", {{"cwd", "~"}, {"remote", remote("key")}, {"sessionId", "none"}})),
            "");
}

// The processes of `account` that the fixture's sessions started (their
// environment carries its folder), sshd's own left out: "pid comm args".
std::vector<std::string> session_processes(const SshdFixture& sshd, const std::string& account) {
  const uid_t uid = ::getpwnam(sshd.user(account).c_str())->pw_uid;
  const std::string marker = "VELTO_SSHD_SESSION=" + sshd.dir();
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string pid = e.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat st;
    if (::stat(e.path().c_str(), &st) != 0 || st.st_uid != uid) continue;
    // The kernel ends comm with a line feed, removed here so that the comparisons below match. It
    // is empty when the process has just ended, and pop_back on an empty string is not allowed.
    std::string comm = read_file(e.path() / "comm");
    if (!comm.empty()) comm.pop_back();
    if (comm == "sshd" || comm.rfind("sshd-", 0) == 0) continue;
    std::string env = read_file(e.path() / "environ");
    bool ours = false;
    // Entries end with a NUL. For "A=1\0B=2\0", `at` goes 0, 4, 8 and the loop stops at the size,
    // 8. Whole entries are compared, so a folder whose name merely starts like this one does not
    // match.
    for (std::size_t at = 0; at < env.size();) {
      std::size_t end = env.find('\0', at);
      if (end == std::string::npos) end = env.size();
      if (env.compare(at, end - at, marker) == 0) ours = true;
      at = end + 1;
    }
    if (!ours) continue;
    std::string args = read_file(e.path() / "cmdline");
    // Arguments are separated by NUL in cmdline; as spaces, a search for "sleep 3.1" finds the
    // program together with its argument.
    for (char& c : args)
      if (c == '\0') c = ' ';
    out.push_back(pid + " " + comm + " " + args);
  }
  return out;
}

// Waits up to `limit` for `done` (checked every 50 ms).
template <typename F>
bool eventually(F done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // `done` is asked before the clock is looked at, so it runs at least once, and once more after
  // the last sleep even if the limit passed meanwhile.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Puts the processes that are left one per line, for the message of a failed check.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Every way a remote run or terminal is stopped ends what it started on the
// machine, within 2 s: the file it would write later never appears.
TEST_F(ExecCommandsRemote, ListDirsSaysWhenTheLoginAndNotTheFolderFailed) {
  auto& h = *h_;
  const std::string profile = sshd_->home("key") + "/.bash_profile";
  // Decides what the next login does: bash reads .bash_profile when it starts as a login shell.
  // Each call replaces the earlier text, and an empty text makes the login ordinary again.
  const auto login = [&](const std::string& text) {
    write_file(profile, text);
    ASSERT_EQ(::chown(profile.c_str(), ::getpwnam("velto-test-key")->pw_uid, -1), 0);
  };
  const std::string who = "El inicio de sesión en " + sshd_->target("key");
  // Without a line feed, find gives npos and substr returns the whole text.
  const auto first_line = [](const std::string& t) { return t.substr(0, t.find('\n')); };

  // The login ends before the listing runs: its code, with what the shell said below.
  login("exit 7\n");
  auto ended = err_of(h.call(next(), "list_dirs", {{"remote", remote("key")}, {"path", "~"}}));
  EXPECT_EQ(first_line(ended), who + " terminó con código 7 antes de empezar el trabajo: revisa sus archivos de inicio "
                                     "(~/.bashrc, ~/.profile…).")
      << ended;
  // bash's own complaint, kept below the first line, so the user sees what the shell said besides
  // the code.
  EXPECT_NE(ended.find("no job control in this shell"), std::string::npos) << ended;

  // A folder that is not there is still the folder's own text.
  login("");
  auto missing = err_of(h.call(next(), "list_dirs", {{"remote", remote("key")}, {"path", "~/no-such-folder"}}));
  EXPECT_NE(missing.find("no-such-folder"), std::string::npos) << missing;
  // The login worked this time, so the text must not send the user to the startup files.
  EXPECT_EQ(missing.find("inicio de sesión"), std::string::npos) << missing;

  // The login never answers: the listing's time limit names it.
  login("sleep 600\n");
  // The profile sleeps for 600 s, so this call takes the listing's whole limit of 20 s.
  auto hung = err_of(h.call(next(), "list_dirs", {{"remote", remote("key")}, {"path", "~"}}));
  EXPECT_EQ(first_line(hung), who + " no respondió en 20 s: revisa sus archivos de inicio (~/.bashrc, ~/.profile…), "
                                    "alguno puede quedarse esperando.")
      << hung;
}

// Each step starts a script of the form "sleep N; touch FILE", waits until it is seen running,
// stops it in a different way and expects no process left within 2 s. N differs from step to step,
// so a search for it finds that step's run and no other.
TEST_F(ExecCommandsRemote, StoppingARemoteRunOrTerminalEndsItOnTheMachine) {
  auto& h = *h_;
  const std::string home = sshd_->home("key");
  auto running = [&](const std::string& token) {
    for (const auto& p : session_processes(*sshd_, "key"))
      if (p.find(token) != std::string::npos) return true;
    return false;
  };
  // Uses only the fixture's sshd and not the harness, so it still works after the harness has been
  // ended below.
  auto left = [&] { return session_processes(*sshd_, "key"); };
  ASSERT_TRUE(ok_of(h.call(next(), "ssh_connect", {{"remote", remote("key")}})).is_object());

  // project_exec_kill, and a time-out.
  h.send(700, "project_exec",
         {{"cwd", "~"}, {"remote", remote("key")}, {"script", "sleep 3.1; touch RAFTER-kill"}, {"id", "stop-me"}});
  ASSERT_TRUE(eventually([&] { return running("sleep 3.1"); }, 20s)) << joined(left());
  EXPECT_TRUE(ok_of(h.call(701, "project_exec_kill", {{"id", "stop-me"}})).is_null());
  auto killed = ok_of(h.reply(700, 10s));
  EXPECT_TRUE(killed["code"].is_null());
  EXPECT_TRUE(eventually([&] { return left().empty(); }, 2s)) << joined(left());

  auto timed = ok_of(h.call(next(), "project_exec",
                            {{"cwd", "~"}, {"remote", remote("key")}, {"script", "sleep 3.2; touch RAFTER-time"},
                             {"timeoutMs", 1500}}));
  // The limit of 1.5 s passes before the sleep of 3.2 s ends, so the touch is still to come when
  // the run is stopped.
  EXPECT_EQ(timed["timedOut"], true);
  EXPECT_TRUE(eventually([&] { return left().empty(); }, 2s)) << joined(left());

  // A terminal tab closed (pty_kill), with a command running in the foreground.
  auto opts = ok_of(h.call(next(), "ssh_control_opts"));
  // The terminal is an ssh client given the same control options as the runs, so it shares their
  // master. Ending it must not depend on the connection closing.
  std::vector<std::string> args = opts.get<std::vector<std::string>>();
  for (const std::string& a :
       std::vector<std::string>{"-t", "-p", std::to_string(sshd_->port()), sshd_->target("key"), "exec $SHELL -l"})
    args.push_back(a);
  auto pty = ok_of(h.call(next(), "pty_spawn",
                          {{"shell", "ssh"}, {"args", args}, {"command", "sleep 3.3; touch RAFTER-pty\r"},
                           {"cols", 80}, {"rows", 24}, {"onData", "__CHANNEL__:5"}}));
  // The number is the id that pty_kill needs below, so there is no point in going on without it.
  ASSERT_TRUE(pty.is_number()) << pty;
  ASSERT_TRUE(eventually([&] { return running("sleep 3.3"); }, 20s)) << joined(left());
  EXPECT_TRUE(ok_of(h.call(next(), "pty_kill", {{"id", pty}})).is_null());
  EXPECT_TRUE(eventually([&] { return left().empty(); }, 2s)) << joined(left());

  // The window (here the harness) quits while a run and a terminal are in progress.
  h.send(800, "project_exec",
         {{"cwd", "~"}, {"remote", remote("key")}, {"script", "sleep 3.4; touch RAFTER-quit"}, {"id", "at-quit"}});
  ASSERT_TRUE(ok_of(h.call(next(), "pty_spawn",
                           {{"shell", "ssh"}, {"args", args}, {"command", "sleep 3.5; touch RAFTER-pty-quit\r"},
                            {"cols", 80}, {"rows", 24}, {"onData", "__CHANNEL__:6"}}))
                  .is_number());
  // Both have to be seen running first; a harness that quit earlier might not have started them,
  // and the check would prove nothing.
  ASSERT_TRUE(eventually([&] { return running("sleep 3.4") && running("sleep 3.5"); }, 20s)) << joined(left());
  // Destroying the session ends the harness. `h` refers to the same object, so it must not be used
  // from here on.
  h_.reset();
  EXPECT_TRUE(eventually([&] { return left().empty(); }, 2s)) << joined(left());

  std::this_thread::sleep_for(3500ms);  // past the last sleep
  // The `;` in the scripts runs `touch` even when the sleep was killed. A file found here thus
  // also gives away a shell that outlived its sleep.
  for (const char* f : {"RAFTER-kill", "RAFTER-time", "RAFTER-pty", "RAFTER-quit", "RAFTER-pty-quit"})
    EXPECT_FALSE(fs::exists(home + "/" + f)) << f;
}

// A stopped remote run ends what it started there that left its process
// group too (a session of its own, a job under set -m), and answers within
// two seconds although those hold its output open.
TEST_F(ExecCommandsRemote, StoppingARemoteRunEndsWhatLeftItsGroup) {
  auto& h = *h_;
  auto left = [&] { return session_processes(*sshd_, "key"); };
  auto running = [&](const std::string& token) {
    for (const auto& p : left())
      if (p.find(token) != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(ok_of(h.call(next(), "ssh_connect", {{"remote", remote("key")}})).is_object());
  // Three sleeps in three positions: one in a session of its own (setsid), one in a job's own
  // group (set -m) and one left in the run's group. The closing `wait` keeps the script itself
  // alive until the stop.
  h.send(900, "project_exec",
         {{"cwd", "~"}, {"remote", remote("key")}, {"id", "tree"},
          {"script", "setsid sleep 340.1 & bash -c 'set -m; sleep 340.2 & wait' & sleep 340.3 & wait"}});
  ASSERT_TRUE(eventually([&] { return running("sleep 340.1") && running("sleep 340.2") && running("sleep 340.3"); }, 20s))
      << joined(left());
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(ok_of(h.call(901, "project_exec_kill", {{"id", "tree"}})).is_null());
  auto stopped = ok_of(h.reply(900, 10s));
  // The time runs from before the kill to the answer. The sleeps last over 340 s, so waiting for
  // them to let go of the output would far exceed it.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, velto::testing::scaled(2s));
  EXPECT_TRUE(stopped["code"].is_null());
  EXPECT_TRUE(eventually([&] { return left().empty(); }, 2s)) << joined(left());
}

// When the program is killed (kill -9, a crash), nothing of its runs is left
// 3 s later, on this computer (its process group) or on the machine (the
// run's tree, ended there when its channel goes).
TEST_F(ExecCommandsRemote, AKilledProgramLeavesNoRunBehind) {
  auto& h = *h_;
  // Opened to all accounts by the chmod below, because the local run works as the client account
  // and writes its pid files here.
  TempDir t;
  ::chmod(t.path.c_str(), 0777);
  auto left = [&] { return session_processes(*sshd_, "key"); };
  auto running_remote = [&](const std::string& token) {
    for (const auto& p : left())
      if (p.find(token) != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(ok_of(h.call(next(), "ssh_connect", {{"remote", remote("key")}})).is_object());
  // The local run writes the pids of its two children to files, since the session marker used for
  // the remote side is set only for processes started through sshd.
  h.send(950, "project_exec",
         {{"cwd", t.path.string()}, {"id", "here"}, {"script", "sleep 350.1 & echo $! >a; sleep 350.2 & echo $! >b; wait"}});
  h.send(951, "project_exec",
         {{"cwd", "~"}, {"remote", remote("key")}, {"id", "there"},
          {"script", "setsid sleep 350.3 & sleep 350.4 & wait"}});
  std::vector<pid_t> here;
  ASSERT_TRUE(eventually([&] {
    // Every try starts afresh; otherwise a file read twice would count as both. A file still
    // missing or empty leaves p at 0 and is not counted.
    here.clear();
    for (const char* f : {"a", "b"}) {
      pid_t p = 0;
      std::ifstream(t.path / f) >> p;
      if (p > 1) here.push_back(p);
    }
    return here.size() == 2;
  }, 20s));
  ASSERT_TRUE(eventually([&] { return running_remote("sleep 350.3") && running_remote("sleep 350.4"); }, 20s))
      << joined(left());
  auto runs = [&](pid_t p) {
    std::string stat = read_file("/proc/" + std::to_string(p) + "/stat");
    // For "42 (sleep) S ..." the last ')' is at 9 and the state letter at 11. The last one is
    // searched for because a program's name may itself contain ')'. 'Z' counts as ended: only the
    // parent's wait is outstanding.
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
  };
  // SIGKILL cannot be caught, so the harness gets no chance to clean up: what ends the runs has to
  // work without it.
  ASSERT_EQ(::kill(h.pid(), SIGKILL), 0);
  for (pid_t p : here) EXPECT_TRUE(eventually([&] { return !runs(p); }, 3s)) << p;
  EXPECT_TRUE(eventually([&] { return left().empty(); }, 3s)) << joined(left());
}

// The fixture's "win" account records each command it receives and answers with prepared replies.
// This checks the texts sent and the reading of the answers, not PowerShell itself.
TEST_F(ExecCommandsRemote, WindowsTargetGetsTheExactPowerShellTexts) {
  auto& h = *h_;
  const std::string records = sshd_->win_records();
  auto probes = [&] {
    auto log = read_file(records + "/commands.log");
    std::size_t n = 0;
    // Counts how often the question about the system was sent. The step past each match's start
    // makes the search move on.
    for (std::size_t at = 0; (at = log.find("echo %OS% $env:OS", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  EXPECT_EQ(ok_of(h.call(next(), "ssh_connect", {{"remote", remote("win")}})), json({{"os", "windows"}}));
  EXPECT_EQ(probes(), 1u);
  // Cached: the same target and port is not probed again; the alias without
  // a port is another key.
  EXPECT_EQ(ok_of(h.call(next(), "ssh_connect", {{"remote", remote("win")}})), json({{"os", "windows"}}));
  EXPECT_EQ(probes(), 1u);
  EXPECT_EQ(ok_of(h.call(next(), "ssh_connect", {{"remote", {{"target", sshd_->alias("win")}}}})),
            json({{"os", "windows"}}));
  EXPECT_EQ(probes(), 2u);

  // The reply has to be in place before the call, since the account answers from these files.
  write_file(sshd_->win_reply() + "/stdout", "reply\n");
  write_file(sshd_->win_reply() + "/code", "5");
  auto r = ok_of(h.call(next(), "project_exec",
                        {{"cwd", "C:/w\xe2\x80\x99s"}, {"remote", remote("win")}, {"script", "Get-Date"}, {"stdin", "DATA"}}));
  EXPECT_EQ(r["stdout"], "reply\n");
  EXPECT_EQ(r["code"], 5);
  auto index = read_file(records + "/index");
  ASSERT_FALSE(index.empty());
  // The first line of the index holds the number of the first recorded run, which is part of the
  // names of its files.
  std::string n = index.substr(0, index.find('\n'));
  EXPECT_EQ(read_file(records + "/launcher-" + n + ".ps1"), velto::powershell_bootstrap_script());
  // PowerShell takes the typographic quote ’ (e2 80 99) as a quote too, so it is doubled inside
  // the string just like '. The script follows on a line of its own, after the change of folder.
  EXPECT_EQ(read_file(records + "/script-" + n + ".ps1"), "Velto-Cd 'C:/w\xe2\x80\x99\xe2\x80\x99s'\nGet-Date");
  EXPECT_EQ(read_file(records + "/stdin-" + n + ".bin"), "DATA");

  // The listing script travels whole and its answer is parsed.
  write_file(sshd_->win_reply() + "/stdout", "__PATH__C:/Users/v\r\nd/b\r\ng/A\r\n");
  write_file(sshd_->win_reply() + "/code", "0");
  auto listing = ok_of(h.call(next(), "list_dirs", {{"remote", remote("win")}, {"path", "it's"}}));
  EXPECT_EQ(listing["path"], "C:/Users/v");
  // "d/b" is a plain folder and "g/A" a repository, hence "A+". The reply had b first, so the
  // order is made on this side, and the line ends \r\n are taken off.
  EXPECT_EQ(names(listing), (std::vector<std::string>{"A+", "b"}));
  index = read_file(records + "/index");
  // Takes the last line. With "1\n2\n" the search starts at 2, before the closing line feed, and
  // finds the one at 1: "2\n" remains and loses its end below. With a single line rfind gives
  // npos, and npos + 1 is 0.
  n = index.substr(index.rfind('\n', index.size() - 2) + 1);
  n.pop_back();
  auto script = read_file(records + "/script-" + n + ".ps1");
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the script. The ' in "it's" is doubled for PowerShell.
  EXPECT_EQ(script.rfind("$p = 'it''s'\nif ($p -eq '' -or $p -eq '/') { $p = '~' }\n", 0), 0u) << script;
  // The filter drops names with control characters on the machine itself; one with a line end
  // would otherwise break up the line-by-line answer.
  EXPECT_NE(script.find("-Force -ErrorAction SilentlyContinue | Where-Object { $_.Name -notmatch '\\p{Cc}' } | "
                        "ForEach-Object {"),
            std::string::npos)
      << script;
}
