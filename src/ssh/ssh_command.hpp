#pragma once
// Every ssh command line of the program, the private control folder that the
// shared master connections live in, the quoting of values for POSIX shells
// and PowerShell, and the two remote wrappers (POSIX login shell, PowerShell
// bootstrap fed from standard input) with their begin marker.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/process.hpp"
#include "remote/remote.hpp"

namespace velto {

// The line that every remote wrapper prints (on its own line) just before the
// caller's script starts; everything before it is login-shell noise.
inline constexpr std::string_view kBeginMarker = "__VELTO_BEGIN__";

// Control modes of ssh_control_options: an ordinary run joins or becomes a
// master, "yes" opens one, "no" only talks to a live one.
inline constexpr const char* kControlAuto = "auto";
inline constexpr const char* kControlYes = "yes";
inline constexpr const char* kControlNo = "no";

// The private folder for control sockets, "/tmp/velto-ssh-<uid of $HOME>",
// made once per process with mode 0700; nullopt (for the whole process) when
// HOME is unusable, the folder is a link, owned by someone else, or cannot be
// made. Thread-safe.
const std::optional<std::string>& ssh_control_dir();
// The same checks for a given HOME value and folder prefix ("/tmp/velto-ssh-"),
// uncached; used by ssh_control_dir and by tests.
std::optional<std::string> prepare_control_dir(std::optional<std::string> home, const std::string& prefix);

// "-o","ControlMaster=<mode>","-o","ControlPersist=2h","-o","ControlPath=<dir>/%C",
// or nothing when there is no control folder.
std::vector<std::string> ssh_control_options(std::string_view mode);
std::vector<std::string> ssh_control_options(std::string_view mode, const std::optional<std::string>& dir);

// ssh_control_options(mode), "-o","ConnectTimeout=10", then "-p",<port> when given.
std::vector<std::string> base_ssh_args(std::optional<std::uint16_t> port, std::string_view mode);
// A process description for "ssh" (found on our own PATH) with base_ssh_args;
// standard input is the null device. The caller appends its own arguments.
SpawnOptions base_ssh_command(std::optional<std::uint16_t> port, std::string_view mode);

// A single-quoted POSIX shell word: every ' becomes '\'' and the whole is
// enclosed in '...'. Any byte string (newlines, $, `, non-UTF-8) survives.
std::string quote_posix(std::string_view text);
// A single-quoted PowerShell string: ' and the typographic quotes U+2018,
// U+2019, U+201A, U+201B are doubled, the whole enclosed in '...'.
std::string quote_powershell(std::string_view text);

// The "cd ... && " prefix for a POSIX remote folder: "" for "" and "~";
// "cd ~/<quoted rest> && " for "~/rest"; "cd <quoted> && " otherwise.
std::string posix_folder_prefix(std::string_view folder);
// The remote command of a POSIX run: folder prefix + "exec $SHELL -ilc " + quoted script.
std::string posix_remote_command(std::string_view folder, std::string_view script);
// The caller's script wrapped so that the begin marker goes to standard output
// and standard error before it and the script runs in a subshell:
// "printf '__VELTO_BEGIN__\n'; printf '__VELTO_BEGIN__\n' >&2; (<script>\n)".
std::string posix_marked_script(std::string_view script);

// The marked script of a run that can be stopped: the login shell first
// tells its pid on standard error ("__VELTO_PID__ <pid>", before the begin
// marker, so the runner drops it with the login noise), or ends at once when
// no one reads any more. sshd makes that shell the leader of a new session and
// process group, so the pid names everything the run starts there. Its
// standard input is framed (posix_framed_input): the script reads the run's
// own input, and a watcher holds the rest of the channel's input, which ends
// only when the channel goes; the watcher then ends the run's tree
// (posix_tree_kill_script) unless the run had ended already.
std::string posix_stoppable_script(std::string_view script);
// The standard input of a stoppable run: the byte count of `input`, a line
// feed, the input. The caller keeps the pipe open until the run has ended.
std::string posix_framed_input(std::string_view input);
// A POSIX shell text that ends the process `root` (a shell word: a number or
// "$1") and every process still below it, stopping them while the tree is
// walked (ps -A -o pid= -o ppid=), then its process group; the shell that
// runs it and what it runs are left out. Ends with status 1 when nothing of
// `root` was left, else 0.
std::string posix_tree_kill_script(std::string_view root);
// The pid told by posix_stoppable_script in the standard error of a run: the
// number of the first "__VELTO_PID__ " line before the begin marker; nullopt
// when there is none or it is not a pid above 1.
std::optional<long> told_remote_pid(std::string_view stderr_bytes);
// Arguments (without "ssh") that end the process `pid` on `remote` with
// everything below it and its process group (posix_tree_kill_script),
// through the shared connection.
std::vector<std::string> ssh_args_posix_stop(const Remote& remote, long pid);

// Arguments (without "ssh") of a POSIX run: control options (auto),
// "-o","BatchMode=yes","-o","ConnectTimeout=10",[-p port], target,
// posix_remote_command(folder, script). The script is taken as given (the
// runner passes posix_marked_script itself).
std::vector<std::string> ssh_args_posix(const Remote& remote, std::string_view folder, std::string_view script);
// Arguments (without "ssh") of a Windows run: control options (auto),
// "-o","BatchMode=yes","-o","ConnectTimeout=10",[-p port], target, powershell_launcher().
std::vector<std::string> ssh_args_powershell(const Remote& remote);
// Arguments (without "ssh") of the OS probe: control options (auto),
// "-o","ConnectTimeout=10",[-p port],"-o","BatchMode=yes", target, "echo %OS% $env:OS".
std::vector<std::string> ssh_args_os_probe(const Remote& remote);

// The 1064-byte PowerShell bootstrap script (ASCII).
const std::string& powershell_bootstrap_script();
// "powershell -NoLogo -NoProfile -NonInteractive -ExecutionPolicy Bypass
// -EncodedCommand " + base64(UTF-16LE(bootstrap)); made once.
const std::string& powershell_launcher();
// First bytes for the standard input of a Windows run: base64 of the UTF-8 of
// ("Velto-Cd <quoted folder>\n" unless folder is "" or "~") + script, then "\n".
std::string powershell_stdin_header(std::string_view folder, std::string_view script);

// Drops everything up to and including the first begin marker and one line
// feed right after it; text without the marker is returned whole.
std::string strip_begin_marker(std::string_view text);

// Refuses a target that ssh would read as an option (it starts with "-") or
// that is empty, with a Spanish message; ok otherwise.
Status check_ssh_target(const std::string& target);

}  // namespace velto
