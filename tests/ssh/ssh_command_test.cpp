/*
 * Checks the text built for running commands over ssh, both by comparing it with exact expected
 * strings and by running the POSIX scripts in local shells. In the live runs a script is wrapped
 * by posix_stoppable_script, then by posix_remote_command, and given to a shell with -c. The
 * captured streams then go through told_remote_pid and strip_begin_marker before they are
 * compared. The other tests cover PowerShell quoting and launching, the control folder, failure
 * texts and the askpass script, which is run for real against a SecretPipe. Files made by the
 * tests live in temporary folders that go when the test ends.
 */
#include "ssh/ssh_command.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../fixtures/wait.hpp"
#include "core/base64.hpp"
#include "core/child_loop.hpp"
#include "core/process.hpp"
#include "ssh/remote_os.hpp"
#include "ssh/ssh_master.hpp"
#include "../fixtures/process_state.hpp"

namespace fs = std::filesystem;
using namespace velto;
using velto::testing::running;

namespace {

using Args = std::vector<std::string>;

// The first list is taken by value, so one shared prefix such as c_auto can start several expected
// lists without being changed.
Args cat(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/velto-ssh-test-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    // With an error code remove_all reports a failed removal there instead of throwing from a
    // destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Opening the stream cuts an existing file to nothing, so a second write replaces the whole
// content. The parent folder must already exist.
void write_file(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  // The empty braces make the end-of-stream iterator. A file that can't be opened reads as an
  // empty string.
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Runs a program to its end with input given up front. A failed start or probe marks the test as
// failed and returns an empty ProbeOutput, so the caller's own checks still run.
ProbeOutput run(const std::string& program, const Args& args, const std::vector<std::string>& env = {},
                const std::string& input = {}) {
  SpawnOptions o;
  o.program = program;
  o.args = args;
  if (!env.empty()) o.env = environment_with(env);
  auto r = run_probe(o, std::chrono::seconds(20), input);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? r.value() : ProbeOutput{};
}

// Runs a stoppable wrapper as sshd would, its framed input held open until it ends.
ProbeOutput run_held(const std::string& program, const Args& args, const std::vector<std::string>& env,
                     const std::string& input = {}) {
  SpawnOptions o;
  o.program = program;
  o.args = args;
  o.env = environment_with(env);
  o.pipe_stdin = o.pipe_stdout = o.pipe_stderr = true;
  o.new_process_group = true;
  auto spawned = spawn_process(o);
  EXPECT_TRUE(spawned.ok()) << (spawned.ok() ? "" : spawned.error());
  // ASSERT macros need a function that returns void, so the check above is an EXPECT and this
  // return keeps the missing child from being used.
  if (!spawned) return {};
  auto& child = *spawned.value();
  CapturedOutput out(1 << 20), err(1 << 20);
  ChildLoopLimits limits;
  limits.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  limits.kill = [&] { child.kill_tree(); };
  // The wrapper's watcher takes the end of input for a lost channel and ends the run, so closing
  // the pipe after the framed input would stop the script early.
  limits.keep_input_open = true;
  auto ended = run_child_loop(child, posix_framed_input(input), out, err, limits);
  EXPECT_TRUE(ended.ok());
  child.wait();
  // The exit code is read only after wait. The ok() test comes first so that timed_out isn't read
  // from a failed result.
  return {out.bytes, err.bytes, child.exit_code(), ended.ok() && ended->timed_out};
}

const std::vector<std::string> kShells = {"/bin/sh", "/bin/bash", "/bin/dash"};

// Texts that must reach a shell unchanged through quote_posix.
const std::vector<std::string> kHostile = {
    "", "'", "''", "a'b", "'\\''", "$HOME", "${HOME}", "`id`", "$(id)", "\n", "a\nb\n", "\\", "\\'", "\"",
    "\"'\"", "~", "~/x", "~root", "*", "?", "[a]", "-n", "--", "!!", "%s%n", "a b  c\t", "; echo pwned",
    "&& echo x ||", "|", ">x", "#comment", "\xff\xfe\x80", "caf\xc3\xa9 \xe2\x80\x99", "\x01\x1b[31m", "$'x'",
    "\\n"};

}  // namespace

TEST(SshCommand, ControlOptionsAndEveryArgumentList) {
  EXPECT_EQ(ssh_control_options("auto", std::string("/tmp/velto-ssh-7")),
            (Args{"-o", "ControlMaster=auto", "-o", "ControlPersist=2h", "-o", "ControlPath=/tmp/velto-ssh-7/%C"}));
  EXPECT_TRUE(ssh_control_options("yes", std::nullopt).empty());

  // With no folder argument the result can depend on the machine, so the expected lists below are
  // built from it and not from fixed text.
  const Args c_auto = ssh_control_options("auto");
  const Args c_no = ssh_control_options("no");
  const Remote with_port{"user@host", 2222};
  const Remote no_port{"host", std::nullopt};

  // The probe's command suits several shells: cmd fills in %OS% and PowerShell fills in $env:OS,
  // while a POSIX shell with no env variable prints "%OS% :OS".
  EXPECT_EQ(ssh_args_os_probe(with_port),
            cat(c_auto, {"-o", "ConnectTimeout=10", "-p", "2222", "-o", "BatchMode=yes", "user@host",
                         "echo %OS% $env:OS"}));
  // The tilde stays outside the quotes so that the remote shell expands it, and && keeps the
  // command from running in the wrong folder when cd fails.
  EXPECT_EQ(ssh_args_posix(with_port, "~/proj", "ls"),
            cat(c_auto, {"-o", "BatchMode=yes", "-o", "ConnectTimeout=10", "-p", "2222", "user@host",
                         "cd ~/'proj' && exec $SHELL -ilc 'ls'"}));
  EXPECT_EQ(ssh_args_posix(no_port, "", "ls"),
            cat(c_auto, {"-o", "BatchMode=yes", "-o", "ConnectTimeout=10", "host", "exec $SHELL -ilc 'ls'"}));
  EXPECT_EQ(ssh_args_powershell(with_port), cat(c_auto, {"-o", "BatchMode=yes", "-o", "ConnectTimeout=10", "-p",
                                                         "2222", "user@host", powershell_launcher()}));
  // Without a remote the list stops after the shared options, so it holds no port and no host.
  auto check = base_ssh_command(std::nullopt, "no");
  EXPECT_EQ(check.program, "ssh");
  EXPECT_EQ(check.args, cat(c_no, {"-o", "ConnectTimeout=10"}));
}

TEST(SshCommand, FolderPrefixAndRemoteCommand) {
  // An empty folder and a bare ~ both mean the login folder and need no cd. Only a leading "~/" is
  // left for the shell to expand: "~user" is quoted whole and so names a literal folder. In "it's"
  // the quote is closed, an escaped quote is added and the quote is opened again.
  struct Case {
    std::string folder, prefix;
  } cases[] = {
      {"", ""},
      {"~", ""},
      {"~/", "cd ~/'' && "},
      {"~/a b", "cd ~/'a b' && "},
      {"it's", "cd 'it'\\''s' && "},
      {"~user", "cd '~user' && "},
      {"/srv/x", "cd '/srv/x' && "},
  };
  for (const auto& c : cases) EXPECT_EQ(posix_folder_prefix(c.folder), c.prefix) << c.folder;
  EXPECT_EQ(posix_remote_command("~/proj", "ls"), "cd ~/'proj' && exec $SHELL -ilc 'ls'");
  // The marker goes to both streams so that login output can be cut from each. The newline before
  // the closing parenthesis keeps a script that ends in a comment from swallowing it, and the
  // subshell confines an exit in the script.
  EXPECT_EQ(posix_marked_script("ls"), "printf '__VELTO_BEGIN__\\n'; printf '__VELTO_BEGIN__\\n' >&2; (ls\n)");
}

TEST(SshCommand, PosixQuotingSurvivesRealShells) {
  // One script per shell prints every quoted text followed by a NUL byte.
  std::string script;
  std::string expected;
  for (const auto& text : kHostile) {
    // The text is an argument of printf and not its format, so "%s%n" must come out as it is.
    script += "printf '%s\\0' " + quote_posix(text) + "\n";
    // A NUL is the separator because no shell argument can hold one, while several of the texts
    // contain newlines.
    expected += text + '\0';
  }
  for (const auto& shell : kShells) {
    auto out = run(shell, {"-c", script});
    EXPECT_EQ(out.code, 0) << shell << out.err;
    // This stops the test on a wrong size, since substr below throws when its start lies past the
    // end.
    ASSERT_EQ(out.out.size(), expected.size()) << shell;
    std::size_t at = 0;
    for (const auto& text : kHostile) {
      EXPECT_EQ(out.out.substr(at, text.size()), text) << shell << " with " << quote_posix(text);
      // The extra one skips the NUL. The empty first text moves the position from 0 to 1, and the
      // single quote after it moves it to 3.
      at += text.size() + 1;
    }
  }
}

// What sshd does with a POSIX run: the login shell runs the remote command
// with -c. Here the "remote" is this computer, with a temporary HOME whose
// login files print banners on both streams.
TEST(SshCommand, PosixWrapperRunsTheScriptInTheFolderWithOnlyItsOwnOutput) {
  TempDir home;
  fs::create_directories(home.path / "a b");
  const std::string banner = "echo banner-out; echo banner-err >&2\n";
  for (const char* f : {".profile", ".bash_profile", ".bashrc"}) write_file(home.path / f, banner);
  // Printf repeats its format for each argument: $1 is unset and gives "|", the mixed quoting
  // gives "q's|", and HOME comes last. The exit code 4 must pass through every layer of the
  // wrapper.
  const std::string script = "pwd; printf '%s|' \"$1\" 'q'\"'\"'s' \"$HOME\" >&2; echo; echo done; exit 4";
  for (const auto& shell : kShells) {
    auto cmd = posix_remote_command("~/a b", posix_stoppable_script(script));
    // HOME decides where "~/a b" leads and which login files are read. ENV names the file that an
    // interactive POSIX shell such as dash reads, so its banner is printed too.
    auto r = run_held(shell, {"-c", cmd}, {"HOME=" + home.path.string(), "SHELL=" + shell, "ENV=" + (home.path / ".profile").string()});
    EXPECT_EQ(r.code, 4) << shell;
    EXPECT_TRUE(told_remote_pid(r.err).has_value()) << shell << r.err;
    // The first newline ends the line of pwd, the second is the bare echo, and no banner text may
    // be left before them.
    EXPECT_EQ(strip_begin_marker(r.out), (home.path / "a b").string() + "\n\ndone\n") << shell << r.out;
    EXPECT_EQ(strip_begin_marker(r.err), "|q's|" + home.path.string() + "|") << shell << r.err;
  }
}

// The run's own input reaches the script whole and ends there; the rest of
// the channel's input is held by the watcher.
TEST(SshCommand, PosixWrapperGivesTheScriptItsFramedInput) {
  // od shows every byte, and "read-all" is printed only once od has met the end of its input,
  // although the channel itself is still open.
  const std::string script = "od -An -c; echo read-all";
  // The last input looks like lines of numbers, which must reach the script as data and not be
  // taken for framing.
  for (const std::string input : {"", "line one\nno line end \xff", "0\n12\n"}) {
    // The same script run without the wrapper gives the reference output, so the local format of
    // od doesn't matter.
    const auto plain = run("/bin/sh", {"-c", script}, {}, input);
    for (const auto& shell : kShells) {
      auto r = run_held(shell, {"-c", posix_remote_command("", posix_stoppable_script(script))}, {"SHELL=" + shell}, input);
      EXPECT_EQ(r.code, 0) << shell << r.err;
      EXPECT_EQ(strip_begin_marker(r.out), plain.out) << shell << " with " << quote_posix(input);
    }
  }
}

// A run on the machine ends with everything it started there that is still
// below it (a session of its own, a job under set -m, their children), when
// its channel goes (the watcher reads the end of its input) or when it is
// stopped (the stop's script, run by another shell).
TEST(SshCommand, PosixRunsEndWithTheirTreeWhenTheChannelGoesOrTheyAreStopped) {
  TempDir t;
  // The three sleeps sit in a session of their own, in a job with its own process group, and in
  // the script's plain background. Killing a single process group would miss some of them. The
  // final wait keeps the script alive as their ancestor.
  const std::string script = "cd '" + t.path.string() + "' || exit 1\n"
                             "setsid sleep 310 & echo $! >a\n"
                             "bash -c 'set -m; sleep 311 & echo $! >b; wait' &\n"
                             "sleep 312 & echo $! >c\n"
                             "wait";
  for (const auto& shell : kShells) {
    for (bool by_stop : {false, true}) {
      SCOPED_TRACE(shell + (by_stop ? " stopped" : " channel gone"));
      // Pid files left by the previous round would satisfy the wait below before the new processes
      // exist.
      for (const char* f : {"a", "b", "c"}) fs::remove(t.path / f);
      SpawnOptions o;
      o.program = shell;
      o.args = {"-c", posix_remote_command("", posix_stoppable_script(script))};
      o.env = environment_with({"SHELL=" + shell});
      o.pipe_stdin = o.pipe_stderr = true;
      o.new_process_group = true;  // sshd makes the login shell a session leader
      auto spawned = spawn_process(o);
      ASSERT_TRUE(spawned) << spawned.error();
      auto& child = *spawned.value();
      // This is the frame of a run without input. The pipe stays open after it, so the watcher
      // doesn't see an end yet.
      ASSERT_TRUE(write_all(child.stdin_fd, "0\n", 2));
      std::vector<pid_t> pids;
      ASSERT_TRUE(velto::testing::wait_until([&] {
        pids.clear();
        for (const char* f : {"a", "b", "c"}) {
          pid_t p = 0;
          std::ifstream(t.path / f) >> p;
          // A file that is missing or still empty leaves p at 0, so the poll goes on until all
          // three pids can be read.
          if (p > 1) pids.push_back(p);
        }
        return pids.size() == 3;
      }));
      if (by_stop) {
        // The wrapper uses exec to start $SHELL, so the pid of the spawned shell is still the root
        // of the tree to be stopped.
        auto stop = run("/bin/sh", {"-c", posix_tree_kill_script(std::to_string(child.pid()))});
        EXPECT_EQ(stop.code, 0) << stop.err;
      } else {
        child.close_stdin();
      }
      EXPECT_TRUE(child.wait_for(std::chrono::milliseconds(velto::testing::scaled(std::chrono::seconds(3)))));
      for (pid_t p : pids) EXPECT_TRUE(velto::testing::wait_until([&] { return !running(p); }, std::chrono::seconds(3))) << p;
      // The checks above don't end the test when they fail, so this clears up a tree that outlived
      // them, and wait then reaps the child.
      child.kill_tree();
      child.wait();
    }
  }
}

TEST(SshCommand, PowerShellQuoting) {
  // PowerShell also accepts the curly single quotes as string delimiters, so each one is doubled
  // with itself. The inputs are UTF-8 bytes, and some literals are split before "b" because b is a
  // hex digit and would be read into the escape.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", "''"},
      {"plain", "'plain'"},
      {"it's", "'it''s'"},
      {"a\xe2\x80\x98" "b", "'a\xe2\x80\x98\xe2\x80\x98" "b'"},
      {"\xe2\x80\x99", "'\xe2\x80\x99\xe2\x80\x99'"},
      {"\xe2\x80\x9a\xe2\x80\x9b", "'\xe2\x80\x9a\xe2\x80\x9a\xe2\x80\x9b\xe2\x80\x9b'"},
      {"\xe2\x80\x9c$x\"", "'\xe2\x80\x9c$x\"'"},  // double quotes are not single quotes
      {"C:\\Users\\x", "'C:\\Users\\x'"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_powershell(c.in), c.out) << c.in;
}

TEST(SshCommand, BootstrapLauncherAndStdinHeader) {
  const std::string& script = powershell_bootstrap_script();
  // The size and line count pin the script's exact text, so an edit to the bootstrap has to update
  // them too.
  EXPECT_EQ(script.size(), 1064u);
  EXPECT_EQ(script.front(), '\n');
  EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 23);
  EXPECT_NE(script.find("\n[Console]::Out.Write(\"__VELTO_BEGIN__`n\")\n"), std::string::npos);
  EXPECT_NE(script.find("$p.StartsWith('~\\')"), std::string::npos);

  const std::string prefix = "powershell -NoLogo -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand ";
  const std::string& launcher = powershell_launcher();
  // Equal addresses show that both calls return the same stored string.
  EXPECT_EQ(&launcher, &powershell_launcher());
  ASSERT_EQ(launcher.compare(0, prefix.size(), prefix), 0);
  auto utf16 = base64_decode(launcher.substr(prefix.size()));
  ASSERT_TRUE(utf16);
  // EncodedCommand takes base64 of UTF-16LE. The script is ASCII, so its 1064 characters become
  // 2128 bytes, each character followed by a zero byte. The even size also keeps i + 1 in range
  // below.
  ASSERT_EQ(utf16->size(), 2 * script.size());
  std::string back;
  for (std::size_t i = 0; i < utf16->size(); i += 2) {
    EXPECT_EQ((*utf16)[i + 1], '\0');
    back.push_back((*utf16)[i]);
  }
  EXPECT_EQ(back, script);

  struct Case {
    std::string folder, decoded;
  } cases[] = {
      {"", "Get-Date"},
      {"~", "Get-Date"},
      {"it's", "Velto-Cd 'it''s'\nGet-Date"},
      {"C:\\w\xe2\x80\x99x", "Velto-Cd 'C:\\w\xe2\x80\x99\xe2\x80\x99x'\nGet-Date"},
  };
  for (const auto& c : cases) {
    auto header = powershell_stdin_header(c.folder, "Get-Date");
    ASSERT_EQ(header.back(), '\n');
    // The only newline is the last character, so the whole header can be read as one line whatever
    // the folder or script contains.
    EXPECT_EQ(header.find('\n'), header.size() - 1);
    // A failed decode turns into "?", which shows up as a mismatch instead of throwing.
    EXPECT_EQ(base64_decode(header.substr(0, header.size() - 1)).value_or("?"), c.decoded) << c.folder;
  }
}

TEST(SshCommand, BeginMarkerStripping) {
  // The cut comes after the first marker and takes at most one "\n" with it. A "\r\n" or a second
  // newline therefore stays, as does a later marker, and text with no marker comes back unchanged.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"no marker\n", "no marker\n"},
      {"banner\n__VELTO_BEGIN__\nout\n", "out\n"},
      {"__VELTO_BEGIN__\nx__VELTO_BEGIN__\ny", "x__VELTO_BEGIN__\ny"},
      {"__VELTO_BEGIN__\r\nx", "\r\nx"},
      {"a__VELTO_BEGIN__", ""},
      {"__VELTO_BEGIN__\n\nx", "\nx"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_begin_marker(c.in), c.out) << c.in;
}

TEST(SshCommand, ToldRemotePidAndTheCommandThatEndsItsGroup) {
  // A pid counts only on a complete line that starts with the tag and comes before the begin
  // marker. It must be above 1, since kill gives 0 and negative numbers a group meaning and 1 is
  // init. The eleven-digit value doesn't fit a 32-bit pid.
  struct Case {
    std::string err;
    std::optional<long> pid;
  } cases[] = {
      {"__VELTO_PID__ 4242\n__VELTO_BEGIN__\n", 4242},
      {"bash: no job control in this shell\n__VELTO_PID__ 77\n__VELTO_BEGIN__\nx", 77},
      {"__VELTO_PID__ 4242\n", 4242},  // stopped before the marker
      {"__VELTO_BEGIN__\n__VELTO_PID__ 4242\n", std::nullopt},  // the script's own text
      {"x__VELTO_PID__ 9\n__VELTO_PID__ 10\n", 10},
      {"__VELTO_PID__ 1\n", std::nullopt},
      {"__VELTO_PID__ 0\n", std::nullopt},
      {"__VELTO_PID__ -5\n", std::nullopt},
      {"__VELTO_PID__ 12", std::nullopt},  // cut short
      {"__VELTO_PID__ 12x\n", std::nullopt},
      {"__VELTO_PID__ 99999999999\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(told_remote_pid(c.err), c.pid) << c.err;
  auto args = ssh_args_posix_stop(Remote{"host", 2222}, 4242);
  // Only the last four arguments are compared, so the options in front may change without breaking
  // this check.
  EXPECT_EQ(std::vector<std::string>(args.end() - 4, args.end()),
            (std::vector<std::string>{"-p", "2222", "host", posix_tree_kill_script("4242")}));
}

TEST(SshCommand, TargetThatLooksLikeAnOptionIsRefused) {
  EXPECT_TRUE(check_ssh_target("user@host").ok());
  EXPECT_TRUE(check_ssh_target("host-1").ok());
  // ssh would read a target with a leading dash as an option, and ProxyCommand runs a command on
  // the local machine.
  auto bad = check_ssh_target("-oProxyCommand=touch /tmp/x");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "El destino ssh no puede empezar por \"-\": -oProxyCommand=touch /tmp/x");
  auto os = detect_remote_os(Remote{"-oProxyCommand=sh -c 'touch /tmp/velto-should-not-exist'", std::nullopt});
  ASSERT_FALSE(os.ok());
  // The error alone wouldn't show that ssh was never started. The file would exist if the proxy
  // command had run.
  EXPECT_FALSE(fs::exists("/tmp/velto-should-not-exist"));
}

TEST(SshCommand, OsCacheKeys) {
  // A port that isn't given and an explicit 22 get different keys, although 22 is the usual
  // default of ssh.
  EXPECT_EQ(remote_os_cache_key(Remote{"h", std::nullopt}), "h:None");
  EXPECT_EQ(remote_os_cache_key(Remote{"h", 22}), "h:Some(22)");
}

TEST(SshCommand, ControlFolderChecks) {
  TempDir t;
  // The user id is appended to this prefix, so the folder for uid 1000 ends in "velto-ssh-1000".
  // Placing it in the temporary folder keeps the test away from the real one.
  const std::string prefix = (t.path / "velto-ssh-").string();
  fs::path home = t.path / "home";
  fs::create_directory(home);
  const std::string uid = std::to_string(::getuid());

  // The four refusals are no HOME, a HOME that doesn't exist, one that isn't valid UTF-8, and a
  // prefix whose parent folder is missing.
  EXPECT_FALSE(prepare_control_dir(std::nullopt, prefix));
  EXPECT_FALSE(prepare_control_dir(std::string("/nonexistent-home"), prefix));
  EXPECT_FALSE(prepare_control_dir(std::string("\xff"), prefix));
  EXPECT_FALSE(prepare_control_dir(home.string(), "/nonexistent-folder/velto-ssh-"));

  // Made with 0700; an existing one with another mode is set back to 0700.
  auto dir = prepare_control_dir(home.string(), prefix);
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, prefix + uid);
  ::chmod(dir->c_str(), 0755);
  EXPECT_EQ(prepare_control_dir(home.string(), prefix), dir);
  struct stat st;
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A symbolic link in its place is refused.
  fs::remove(*dir);
  fs::create_directory(t.path / "elsewhere");
  fs::create_directory_symlink(t.path / "elsewhere", *dir);
  EXPECT_FALSE(prepare_control_dir(home.string(), prefix));
  // This removes the link itself and not its target, which frees the name for the next step.
  fs::remove(*dir);

  // Giving a folder to another user needs root, so these two checks are skipped for ordinary
  // users.
  if (::geteuid() == 0) {
    // A folder owned by someone else, or a HOME owned by someone else.
    fs::create_directory(*dir);
    ASSERT_EQ(::chown(dir->c_str(), 65534, 65534), 0);
    EXPECT_FALSE(prepare_control_dir(home.string(), prefix));
    // With the foreign folder gone, the owner of HOME is the only reason left for the next
    // refusal.
    fs::remove(*dir);
    ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(prepare_control_dir(home.string(), prefix));  // made by us, owned by root
  }
}

TEST(SshMaster, FailureTextKeepsSshLines) {
  // The notice about known hosts is dropped and line ends are trimmed, which leaves the line that
  // explains the failure. When nothing is left the text falls back to the exit code, or to a
  // signal when there is no code. Blank lines inside stay, and an invalid byte becomes U+FFFD, the
  // bytes ef bf bd.
  EXPECT_EQ(master_failure_text("Warning: Permanently added '[127.0.0.1]:2' (ED25519) to the list of known hosts.\r\n"
                                "user@h: Permission denied (publickey,password).\r\n",
                                255),
            "user@h: Permission denied (publickey,password).");
  EXPECT_EQ(master_failure_text("Warning: Permanently added 'x'.\n", 255), "ssh terminó con código 255");
  EXPECT_EQ(master_failure_text("", 3), "ssh terminó con código 3");
  EXPECT_EQ(master_failure_text("", std::nullopt), "ssh terminó por una señal");
  EXPECT_EQ(master_failure_text("  a\n\nb\n  ", 1), "a\n\nb");
  EXPECT_EQ(master_failure_text("x\xff\n", 1), "x\xef\xbf\xbd");
}

TEST(SshMaster, AskpassScriptIsWrittenAndAnswersOnlySecretPrompts) {
  TempDir t;
  const fs::path p = t.path / "askpass";
  ASSERT_TRUE(prepare_askpass(p.string()).ok());
  EXPECT_EQ(read_file(p), kAskpassScript);
  EXPECT_EQ(fs::status(p).permissions(), fs::perms::owner_all);

  // A different content and mode check that a second call restores both instead of keeping the
  // file it finds.
  write_file(p, "#!/bin/sh\necho other\n");
  ::chmod(p.c_str(), 0644);
  ASSERT_TRUE(prepare_askpass(p.string()).ok());
  EXPECT_EQ(read_file(p), kAskpassScript);
  EXPECT_EQ(fs::status(p).permissions(), fs::perms::owner_all);

  EXPECT_FALSE(prepare_askpass((t.path / "missing" / "askpass").string()).ok());

  // The script answers password, passphrase and PIN prompts with the secret and a newline, even
  // when the secret is empty. A question about the host key must get code 1 and no output,
  // although the secret here is "yes", so that a stored secret can't confirm a host.
  struct Case {
    std::string prompt, secret;
    std::optional<int> code;
    std::string out;
  } cases[] = {
      {"velto-test-pass@127.0.0.1's password: ", "s3cr'et $x", 0, "s3cr'et $x\n"},
      {"Enter passphrase for key '/k': ", "pp", 0, "pp\n"},
      {"Enter PIN for 'token': ", "1234", 0, "1234\n"},
      {"velto@h's password: ", "", 0, "\n"},
      {"Are you sure you want to continue connecting (yes/no/[fingerprint])? ", "yes", 1, ""},
  };
  for (const auto& c : cases) {
    auto pipe = SecretPipe::serve(t.path.string(), c.secret);
    ASSERT_TRUE(pipe) << pipe.error();
    // The path is copied because it is still needed after reset has destroyed the pipe object.
    const std::string fifo = (*pipe)->path();
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    EXPECT_EQ(fs::status(fifo).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // The prompt is the script's only argument, as ssh passes it. The environment carries just the
    // path of the pipe, not the secret.
    auto r = run(p.string(), {c.prompt}, {"VELTO_SSH_SECRET_PIPE=" + fifo});
    EXPECT_EQ(r.code, c.code) << c.prompt;
    EXPECT_EQ(r.out, c.out) << c.prompt;
    pipe->reset();  // served once: the pipe goes
    EXPECT_FALSE(fs::exists(fifo));
  }
}
