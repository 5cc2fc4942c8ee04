// Read, Write and Edit, and the file scripts underneath them.
#include <atomic>
#include <cstdio>
#include <random>

#include "core/base64.hpp"
#include "core/text.hpp"
#include "remote_mcp/file_text.hpp"
#include "remote_mcp/remote_paths.hpp"
#include "remote_mcp/remote_tools.hpp"
#include "remote_mcp/tool_args.hpp"
#include "remote_mcp/tool_scripts.hpp"

namespace velto {

// The shared way to the target for the tools: the session supplies the folder and the machine, the
// caller the script, its input, the time limit and the output cap.
Result<RunOutput> run_on_target(const RemoteSession& s, const std::string& script,
                                const std::optional<std::string>& input, std::chrono::nanoseconds limit,
                                std::size_t cap) {
  return run_script(s.folder, s.remote, script, input, limit, cap);
}

// A run without an exit code counts as failed.
static bool exited_zero(const RunOutput& r) { return r.code && *r.code == 0; }

Result<std::string> read_remote_file(const RemoteSession& s, const std::string& path) {
  auto run = run_on_target(s, read_file_script(s, path), std::nullopt, kToolScriptLimit, kReadCap);
  if (!run) return make_error(run.error());
  if (!exited_zero(*run)) return make_error(error_text(run->err, "could not read the file"));
  return std::move(run->out);
}

// Fetches the file as base64 so that its bytes arrive unchanged, which Edit needs because it
// writes the whole file back.
Result<std::string> read_remote_file_bytes(const RemoteSession& s, const std::string& path) {
  // base64 grows the text by a third, plus line ends.
  constexpr std::size_t cap = kReadCap / 3 * 4 + kReadCap / 40 + 4096;
  // The cap allows four characters for every three bytes, plus room for line ends and some slack,
  // so a file of exactly kReadCap bytes still fits.
  auto run = run_on_target(s, read_file_base64_script(s, path), std::nullopt, kToolScriptLimit, cap);
  if (!run) return make_error(run.error());
  if (!exited_zero(*run)) return make_error(error_text(run->err, "could not read the file"));
  const std::string too_large =
      "The file is larger than " + std::to_string(kReadCap) + " bytes; Edit cannot change it.";
  // Tested before decoding, since cut-off base64 would stand for just part of the file.
  if (run->truncated) return make_error(too_large);
  auto bytes = base64_decode(run->out);
  if (!bytes) return make_error("could not read the file");
  // The slack in the cap lets a file slightly over the limit arrive whole, so the decoded size is
  // checked too.
  if (bytes->size() > kReadCap) return make_error(too_large);
  return std::move(*bytes);
}

// A name part that no other write of this or another server picks.
static std::string temporary_suffix() {
  // The random seed tells processes apart and the atomic counter tells writes within one process
  // apart: the first suffix ends in "-0", the next in "-1".
  static std::atomic<unsigned> counter{0};
  static const unsigned long long seed = std::random_device{}();
  char buf[64];
  std::snprintf(buf, sizeof buf, ".velto-tmp-%llx-%x", seed, counter.fetch_add(1));
  return buf;
}

// The content travels as the script's input; the script itself is built from the path, the byte
// count and a fresh temporary suffix.
Status write_remote_file(const RemoteSession& s, const std::string& path, const std::string& content) {
  auto script = write_file_script(s, path, content.size(), temporary_suffix());
  auto run = run_on_target(s, script, content, kToolScriptLimit, kWriteCap);
  if (!run) return make_error(run.error());
  if (!exited_zero(*run)) return make_error(error_text(run->err, "could not write the file"));
  return {};
}

ToolReply read_tool(const RemoteSession& s, const json& args) {
  auto given = required_text_arg(args, "file_path");
  if (!given) return tool_error(given.error());
  auto text = read_remote_file(s, resolve_remote_path(s, *given));
  if (!text) return tool_error(text.error());
  // Offset and limit are applied here, to text already fetched, so the remote side does not need
  // to know about lines.
  return tool_ok(numbered_lines(*text, number_arg(args, "offset"), number_arg(args, "limit")));
}

ToolReply write_tool(const RemoteSession& s, const json& args) {
  auto given = required_text_arg(args, "file_path");
  if (!given) return tool_error(given.error());
  std::string path = resolve_remote_path(s, *given);
  // Both arguments are checked before anything runs on the target, so a call without content does
  // not touch the file.
  auto content = required_text_arg(args, "content");
  if (!content) return tool_error(content.error());
  auto written = write_remote_file(s, path, *content);
  if (!written) return tool_error(written.error());
  // Reports the resolved path, which may differ from the one the caller gave.
  return tool_ok("Wrote " + path + " (" + std::to_string(content_line_count(*content)) + " lines).");
}

// Reads the file, changes it in memory and writes it back whole. Every failure before the last
// step returns early, so a missing or ambiguous old_string leaves the file as it was.
ToolReply edit_tool(const RemoteSession& s, const json& args) {
  auto given = required_text_arg(args, "file_path");
  if (!given) return tool_error(given.error());
  std::string path = resolve_remote_path(s, *given);
  auto old_text = required_text_arg(args, "old_string");
  if (!old_text) return tool_error(old_text.error());
  auto new_text = required_text_arg(args, "new_string");
  if (!new_text) return tool_error(new_text.error());
  // replace_in_text refuses this as well, but checking here saves fetching the file first.
  if (old_text->empty()) return tool_error("old_string está vacío");
  // The exact bytes, so that a file that is not UTF-8 is never written back damaged.
  auto bytes = read_remote_file_bytes(s, path);
  if (!bytes) return tool_error(bytes.error());
  if (!is_valid_utf8(*bytes)) return tool_error("The file is not valid UTF-8 text; Edit cannot change it.");
  // Without replace_all, the old text must occur exactly once.
  auto replaced = replace_in_text(*bytes, *old_text, *new_text, flag_arg(args, "replace_all"));
  if (!replaced) return tool_error(replaced.error());
  auto written = write_remote_file(s, path, *replaced);
  if (!written) return tool_error(written.error());
  return tool_ok("Edited " + path + ".");
}

}  // namespace velto
