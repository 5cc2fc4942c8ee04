/*
 * Builds the argument lists and remote shell texts for running commands over ssh; apart from
 * preparing the control folder, it only produces and parses strings. An argument list puts the
 * options first, then the target, then one remote command. A POSIX run carries its script quoted
 * inside that command, while a Windows run sends a fixed launcher and receives the script as the
 * first line of standard input. A stoppable POSIX run prints its pid, which told_remote_pid reads
 * back and ssh_args_posix_stop uses to end the tree. The begin marker printed by the wrappers is
 * where strip_begin_marker cuts.
 */
#include "ssh/ssh_command.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

#include "core/base64.hpp"
#include "core/text.hpp"

namespace velto {

// The uid comes from the owner of the home folder, not from the process: a home owned by 1000
// gives prefix + "1000". If the process runs as another user, the folder it makes has a different
// owner and the check below yields nullopt.
std::optional<std::string> prepare_control_dir(std::optional<std::string> home, const std::string& prefix) {
  if (!home || !is_valid_utf8(*home)) return std::nullopt;
  struct stat hs;
  if (::stat(home->c_str(), &hs) != 0) return std::nullopt;
  std::string dir = prefix + std::to_string(hs.st_uid);
  ::mkdir(dir.c_str(), 0700);  // an existing folder is checked below
  struct stat ds;
  // lstat does not follow links, so a symbolic link with this name fails the S_ISDIR test even
  // when it points at a proper folder.
  if (::lstat(dir.c_str(), &ds) != 0) return std::nullopt;
  if (!S_ISDIR(ds.st_mode) || ds.st_uid != hs.st_uid) return std::nullopt;
  // Needed even after mkdir, which leaves the mode of an existing folder as it was.
  if (::chmod(dir.c_str(), 0700) != 0) return std::nullopt;
  return dir;
}

const std::optional<std::string>& ssh_control_dir() {
  // The static is initialised once, also under concurrent first calls, and a failure is kept just
  // like a success. The object is never deleted, so the returned reference stays valid while other
  // statics are destroyed at exit.
  static const std::optional<std::string>* dir = [] {
    const char* home = std::getenv("HOME");
    return new std::optional<std::string>(
        prepare_control_dir(home ? std::optional<std::string>(home) : std::nullopt, "/tmp/velto-ssh-"));
  }();
  return *dir;
}

std::vector<std::string> ssh_control_options(std::string_view mode, const std::optional<std::string>& dir) {
  if (!dir) return {};
  // ssh itself replaces %C with a hash of the connection's parameters, which gives each connection
  // its own socket and keeps the path short enough for a Unix socket.
  return {"-o", "ControlMaster=" + std::string(mode), "-o", "ControlPersist=2h", "-o", "ControlPath=" + *dir + "/%C"};
}

std::vector<std::string> ssh_control_options(std::string_view mode) {
  return ssh_control_options(mode, ssh_control_dir());
}

static void add_port(std::vector<std::string>& args, std::optional<std::uint16_t> port) {
  if (port) {
    args.push_back("-p");
    args.push_back(std::to_string(*port));
  }
}

std::vector<std::string> base_ssh_args(std::optional<std::uint16_t> port, std::string_view mode) {
  auto args = ssh_control_options(mode);
  args.push_back("-o");
  args.push_back("ConnectTimeout=10");
  add_port(args, port);
  return args;
}

SpawnOptions base_ssh_command(std::optional<std::uint16_t> port, std::string_view mode) {
  SpawnOptions o;
  o.program = "ssh";
  o.args = base_ssh_args(port, mode);
  return o;
}

std::string quote_posix(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('\'');
  for (char c : text) {
    // A single-quoted word cannot contain its own quote, so the word is closed, an escaped quote
    // added and the word reopened: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::string quote_powershell(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('\'');
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\'') {
      out += "''";
      continue;
    }
    // U+2018..U+201B are E2 80 98..9B in UTF-8.
    if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < text.size() &&
        static_cast<unsigned char>(text[i + 1]) == 0x80 && static_cast<unsigned char>(text[i + 2]) >= 0x98 &&
        static_cast<unsigned char>(text[i + 2]) <= 0x9B) {
      // PowerShell accepts these characters as single quotes too, so the whole three-byte sequence
      // is doubled. The index moves by 2 here and by 1 in the loop header. A sequence cut off at
      // the end of the text fails the bounds test and is copied byte by byte.
      std::string_view q = text.substr(i, 3);
      out += q;
      out += q;
      i += 2;
      continue;
    }
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::string posix_folder_prefix(std::string_view folder) {
  if (folder.empty() || folder == "~") return "";
  // The tilde stays outside the quotes because the shell expands it only when unquoted: "~/my dir"
  // gives cd ~/'my dir' && . The && keeps the script from running when the folder cannot be
  // entered.
  if (folder.substr(0, 2) == "~/") return "cd ~/" + quote_posix(folder.substr(2)) + " && ";
  return "cd " + quote_posix(folder) + " && ";
}

std::string posix_remote_command(std::string_view folder, std::string_view script) {
  return posix_folder_prefix(folder) + "exec $SHELL -ilc " + quote_posix(script);
}

std::string posix_marked_script(std::string_view script) {
  std::string s = "printf '__VELTO_BEGIN__\\n'; printf '__VELTO_BEGIN__\\n' >&2; (";
  s += script;
  // The line feed keeps a script that ends in a comment from swallowing the closing parenthesis.
  s += "\n)";
  return s;
}

// Works in passes: stop the root, list descendants not seen before, stop those, and repeat until a
// pass finds none, since a stopped process cannot fork. With root 100, child 101 and grandchild
// 102, the first pass prints 101 and 102 and the second prints nothing. The walk skips its own
// shell before queueing it, so that shell's children are skipped too.
std::string posix_tree_kill_script(std::string_view root) {
  // The walk: every process below the root, leaving out the shell that
  // walks (and what it runs: ps, awk) when it is itself below the root.
  static const std::string walk =
      "{ ps -A -o pid= -o ppid= 2>/dev/null || ps -o pid= -o ppid= 2>/dev/null; } | awk -v root=\"$velto_root\" "
      "-v me=\"$$\" -v seen=\" $velto_seen \" '{ kids[$2] = kids[$2] \" \" $1 } END { n = 1; q[1] = root; "
      "while (n > 0) { x = q[n]; n--; m = split(kids[x], c, \" \"); for (i = 1; i <= m; i++) { p = c[i]; "
      "if (p == me || (p in done)) continue; done[p] = 1; q[++n] = p; "
      "if (index(seen, \" \" p \" \") == 0) printf \"%s \", p } } }'";
  std::string s = "velto_root=" + std::string(root) + "; velto_seen=; ";
  // The group is tested as well because its members can outlive the root process.
  s += "kill -0 \"$velto_root\" 2>/dev/null || kill -0 -\"$velto_root\" 2>/dev/null || exit 1; ";
  s += "kill -STOP \"$velto_root\" 2>/dev/null; ";
  s += "while :; do velto_new=$(" + walk + "); [ -n \"$velto_new\" ] || break; ";
  s += "kill -STOP $velto_new 2>/dev/null; velto_seen=\"$velto_seen $velto_new\"; done; ";
  // The pid list is unquoted so that it splits into separate arguments. SIGKILL also ends stopped
  // processes, and the group kill reaches members whose parent had already gone and that the walk
  // could not find.
  s += "kill -9 \"$velto_root\" $velto_seen 2>/dev/null; kill -9 -\"$velto_root\" 2>/dev/null; exit 0";
  return s;
}

std::string posix_stoppable_script(std::string_view script) {
  // The watcher holds the channel's input after the run's own input: when
  // the channel goes (the ssh client was killed, the program crashed) its
  // read ends while the run's shell still lives, and it ends the run.
  const std::string watch = "cat >/dev/null 2>&1; kill -0 \"$1\" 2>/dev/null || exit 0; " + posix_tree_kill_script("$1");
  // Descriptor 3 keeps a copy of the channel's input, because a background command may otherwise
  // get the null device as its input.
  std::string s = "printf '__VELTO_PID__ %s\\n' $$ >&2 || exit 1; IFS= read -r velto_n || exit 1; exec 3<&0; ";
  s += "printf '__VELTO_BEGIN__\\n'; printf '__VELTO_BEGIN__\\n' >&2; ";
  // head passes on exactly the announced bytes before the watcher starts reading. The watcher's
  // output is redirected because holding the pipe's write end would keep the script from seeing
  // end of input. "$$" is still the login shell's pid here and becomes $1 in the watcher.
  s += "{ head -c \"$velto_n\"; sh -c " + quote_posix(watch) + " velto-watch \"$$\" <&3 >/dev/null 2>&1 & } | (";
  s += script;
  // Closes the copy for the script, which then has only its framed input.
  s += "\n) 3<&-";
  return s;
}

std::string posix_framed_input(std::string_view input) {
  // The count is in bytes, as head -c expects: "abc" becomes "3", a line feed, "abc"; empty input
  // becomes "0" and a line feed.
  std::string s = std::to_string(input.size()) + "\n";
  s += input;
  return s;
}

std::optional<long> told_remote_pid(std::string_view stderr_bytes) {
  constexpr std::string_view kTag = "__VELTO_PID__ ";
  std::string_view head = stderr_bytes.substr(0, stderr_bytes.find(kBeginMarker));
  std::size_t at = 0;
  while ((at = head.find(kTag, at)) != std::string_view::npos) {
    // Only a tag at the start of a line counts; one inside login noise is passed over.
    if (at == 0 || head[at - 1] == '\n') break;
    at += kTag.size();
  }
  if (at == std::string_view::npos) return std::nullopt;
  long pid = 0;
  std::size_t i = at + kTag.size();
  std::size_t digits = 0;
  for (; i < head.size() && head[i] >= '0' && head[i] <= '9' && digits < 9; ++i, ++digits)
    pid = pid * 10 + (head[i] - '0');
  // The line feed must already be there, so a partly received "43" of "4321" is not taken for a
  // pid. Numbers over nine digits fail the same test. 0 and 1 are refused because kill gives 0,
  // and -1 as a group, a far wider meaning.
  if (digits == 0 || i >= head.size() || head[i] != '\n' || pid <= 1) return std::nullopt;
  return pid;
}

static std::vector<std::string> run_args_front(const Remote& remote) {
  auto args = ssh_control_options(kControlAuto);
  for (const char* a : {"-o", "BatchMode=yes", "-o", "ConnectTimeout=10"}) args.emplace_back(a);
  add_port(args, remote.port);
  args.push_back(remote.target);
  return args;
}

std::vector<std::string> ssh_args_posix(const Remote& remote, std::string_view folder, std::string_view script) {
  auto args = run_args_front(remote);
  args.push_back(posix_remote_command(folder, script));
  return args;
}

std::vector<std::string> ssh_args_posix_stop(const Remote& remote, long pid) {
  auto args = run_args_front(remote);
  args.push_back(posix_tree_kill_script(std::to_string(pid)));
  return args;
}

std::vector<std::string> ssh_args_powershell(const Remote& remote) {
  auto args = run_args_front(remote);
  args.push_back(powershell_launcher());
  return args;
}

std::vector<std::string> ssh_args_os_probe(const Remote& remote) {
  auto args = base_ssh_args(remote.port, kControlAuto);
  args.push_back("-o");
  args.push_back("BatchMode=yes");
  args.push_back(remote.target);
  // cmd expands the first word and PowerShell the second, so either prints the Windows value; a
  // POSIX shell leaves %OS% as it is.
  args.push_back("echo %OS% $env:OS");
  return args;
}

// Reads the header byte by byte up to the line feed, leaving the rest of standard input for the
// script. The code is dot-sourced, so Velto-Cd is available to it. LASTEXITCODE starts at 0 for
// scripts that run no native program; a terminating error exits with 1.
const std::string& powershell_bootstrap_script() {
  static const std::string* script = new std::string(
      "\n"
      "$ErrorActionPreference = 'Continue'\n"
      "$ProgressPreference = 'SilentlyContinue'\n"
      "$VeltoUtf8 = New-Object Text.UTF8Encoding $false\n"
      "try { [Console]::OutputEncoding = $VeltoUtf8 } catch {}\n"
      "$OutputEncoding = $VeltoUtf8\n"
      "$VeltoIn = [Console]::OpenStandardInput()\n"
      "$line = New-Object IO.MemoryStream\n"
      "while (($c = $VeltoIn.ReadByte()) -ge 0 -and $c -ne 10) { $line.WriteByte([byte]$c) }\n"
      "$code = $VeltoUtf8.GetString([Convert]::FromBase64String([Text.Encoding]::ASCII.GetString($line.ToArray())))\n"
      "function Velto-Path([string]$p) {\n"
      "  if ($p -eq '~' -or $p.StartsWith('~/') -or $p.StartsWith('~\\')) { $p = $HOME + $p.Substring(1) }\n"
      "  $ExecutionContext.SessionState.Path.GetUnresolvedProviderPathFromPSPath($p)\n"
      "}\n"
      "function Velto-Cd([string]$p) {\n"
      "  Set-Location -LiteralPath (Velto-Path $p) -ErrorAction Stop\n"
      "  [Environment]::CurrentDirectory = (Get-Location).ProviderPath\n"
      "}\n"
      "Velto-Cd '~'\n"
      "[Console]::Out.Write(\"__VELTO_BEGIN__`n\")\n"
      "$global:LASTEXITCODE = 0\n"
      "try { . ([ScriptBlock]::Create($code)) } catch { [Console]::Error.WriteLine($_.ToString()); exit 1 }\n"
      "exit $global:LASTEXITCODE\n");
  return *script;
}

const std::string& powershell_launcher() {
  static const std::string* launcher = [] {
    const std::string& script = powershell_bootstrap_script();
    std::string utf16;
    utf16.reserve(script.size() * 2);
    for (char c : script) {  // the script is ASCII
      utf16.push_back(c);
      // -EncodedCommand takes UTF-16LE, and a zero high byte is right only for ASCII characters.
      utf16.push_back('\0');
    }
    return new std::string("powershell -NoLogo -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand " +
                           base64_encode(utf16));
  }();
  return *launcher;
}

std::string powershell_stdin_header(std::string_view folder, std::string_view script) {
  std::string text;
  // Velto-Cd runs inside the bootstrap's try, so a missing folder ends the run with 1 before the
  // script starts.
  if (!folder.empty() && folder != "~") text = "Velto-Cd " + quote_powershell(folder) + "\n";
  text += script;
  return base64_encode(text) + "\n";
}

std::string strip_begin_marker(std::string_view text) {
  auto at = text.find(kBeginMarker);
  if (at == std::string_view::npos) return std::string(text);
  std::size_t from = at + kBeginMarker.size();
  // Only one line feed belongs to the marker; a second one is the script's own output and stays.
  if (from < text.size() && text[from] == '\n') ++from;
  return std::string(text.substr(from));
}

Status check_ssh_target(const std::string& target) {
  if (!target.empty() && target[0] == '-')
    return make_error("El destino ssh no puede empezar por \"-\": " + target);
  return {};
}

}  // namespace velto
