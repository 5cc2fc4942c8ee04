/*
 * Learns in one ssh run which kind of system the target is and, where possible, the text of the
 * project's instruction file. A generated one-line script goes in on standard input; the begin
 * marker in the output tells the system, and a random end mark separates the file contents. If the
 * output settles nothing, a separate probe decides. The script builder and the parser must agree
 * on the marks and on the order of the files.
 */
#include "remote_mcp/start_probe.hpp"

#include <cstdio>
#include <random>

#include "core/process.hpp"
#include "core/text.hpp"
#include "remote_mcp/remote_paths.hpp"
#include "remote_mcp/remote_server.hpp"
#include "remote_mcp/remote_tools.hpp"
#include "ssh/ssh_command.hpp"

namespace velto {

namespace {

// The output carries no file names: the parser names each read by its position, so the script must
// read in this same order.
constexpr const char* kInstructionFiles[] = {"CLAUDE.md", "AGENTS.md"};

// A mark that no file on the target can hold by chance or by design.
std::string fresh_end_mark() {
  std::random_device rd;
  char buf[64];
  // Three 32-bit numbers make 24 hex digits, 38 characters in all with the fixed text, which fits
  // the buffer.
  std::snprintf(buf, sizeof buf, "__VELTO_END_%08x%08x%08x__", rd(), rd(), rd());
  return buf;
}

}  // namespace

std::string start_input(const std::string& folder, const std::string& end_mark) {
  // The final line feed completes the remote `read`; the script itself must stay on one line. The
  // braces keep markers and reads together behind the folder prefix.
  return posix_folder_prefix(folder) + "{ printf '" + std::string(kBeginMarker) + "\\n'; printf '" +
         std::string(kBeginMarker) + "\\n' >&2; " + start_reads_script(folder, end_mark) + " }\n";
}

std::string start_reads_script(const std::string& folder, const std::string& end_mark) {
  RemoteSession posix{Remote{"", std::nullopt}, folder, false};
  // The Read tool's check and print, without a subshell: one process per file.
  auto read = [&](const char* name) {
    std::string q = quote_posix_path(resolve_remote_path(posix, name));
    // The status is saved in `s` because the next command overwrites `$?`. The line feed printed
    // before the mark puts it at a line start even if the file has no final line feed, and the
    // parser removes exactly that one.
    return "if [ -f " + q + " ]; then cat " + q + "; s=$?; else echo 'File does not exist.' >&2; s=3; fi; printf '\\n%s %s\\n' " +
           quote_posix(end_mark) + " \"$s\";";
  };
  // The second read depends on the `s` left by the first, so both must run in the same shell.
  return read(kInstructionFiles[0]) + " if [ \"$s\" != 0 ]; then " + read(kInstructionFiles[1]) + " fi;";
}

std::optional<InstructionFile> parse_start_reads(std::string_view output, std::string_view end_mark) {
  const std::string sep = "\n" + std::string(end_mark) + " ";
  for (const char* name : kInstructionFiles) {
    // If CLAUDE.md is missing, the first pass finds empty content with status 3 and skips that
    // line. The second pass then sees the content of AGENTS.md and its own status.
    auto at = output.find(sep);
    if (at == std::string_view::npos) return std::nullopt;
    auto status_end = output.find('\n', at + sep.size());
    // A status without its line feed may be cut short, so the output counts as incomplete.
    if (status_end == std::string_view::npos) return std::nullopt;
    std::string_view content = output.substr(0, at);
    std::string_view status = output.substr(at + sep.size(), status_end - at - sep.size());
    if (status == "0") return InstructionFile{name, std::string(content)};
    output.remove_prefix(status_end + 1);
  }
  return InstructionFile{};
}

Result<StartFacts> probe_start(const Remote& remote, const std::string& folder) {
  if (auto ok = check_ssh_target(remote.target); !ok) return make_error(ok.error());
  const std::string end_mark = fresh_end_mark();
  SpawnOptions o;
  o.program = "ssh";
  o.args = ssh_args_os_probe(remote);
  // Keeps the OS probe's ssh arguments and replaces only the last one, the remote command.
  o.args.back() = std::string(kStartProbeCommand);
  std::string input = start_input(folder, end_mark);
  // As much as the Read tool keeps of a file, and the marks.
  auto run = run_probe(o, kRemoteOsProbeLimit, input, 2 * kReadCap + 4096);
  if (!run) return make_error(run.error());
  // ssh exits with 255 when it fails itself, so the connection error is reported without trying a
  // second probe.
  if (!run->timed_out && run->code == 255) {
    std::string err(trim(utf8_lossy(run->err)));
    return make_error(err.empty() ? std::string("No se pudo conectar por ssh") : err);
  }

  StartFacts facts;
  std::string out = utf8_lossy(run->out);
  auto marker = out.find(std::string(kBeginMarker) + "\n");
  // Only the text before the marker is searched for system names, so an instruction file that
  // mentions "Windows_NT" cannot change the result.
  std::string_view before = std::string_view(out).substr(0, marker == std::string::npos ? out.size() : marker);
  if (!run->timed_out && marker != std::string::npos) {
    facts.os = RemoteOs::posix;
    std::string_view after = std::string_view(out).substr(marker + kBeginMarker.size() + 1);
    // Incomplete reads leave the instructions unset but do not affect the system kind, which the
    // marker has already settled.
    if (auto file = parse_start_reads(after, end_mark)) {
      RemoteSession s{remote, folder, false};
      std::string intro = instructions_intro(s);
      // With neither file readable the intro alone is stored, so `initialize` does not look for
      // them again.
      facts.instructions = file->name.empty() ? intro : instructions_with_file(intro, file->name, file->text);
    }
  } else if (before.find("Windows_NT") != std::string_view::npos) {
    facts.os = RemoteOs::windows;
  } else if (!run->timed_out && before.find("%OS%") != std::string_view::npos) {
    facts.os = RemoteOs::posix;  // a POSIX shell that could not enter the folder
  } else {
    auto os = detect_remote_os(remote);
    if (!os) return make_error(os.error());
    facts.os = *os;
    return facts;
  }
  remember_remote_os(remote, facts.os);
  return facts;
}

}  // namespace velto
