// Glob and Grep.
#include <cctype>

#include "core/text.hpp"
#include "remote_mcp/glob_match.hpp"
#include "remote_mcp/remote_paths.hpp"
#include "remote_mcp/remote_tools.hpp"
#include "remote_mcp/tool_args.hpp"
#include "remote_mcp/tool_scripts.hpp"

namespace velto {

// Printed lines count as a listing even when the script exits non-zero or has no exit code, so a
// partial listing is still used. Exit 0 with no output is an empty listing, not an error; only a
// blank output without exit 0 fails.
Result<std::string> list_project_files(const RemoteSession& s, const std::string& base) {
  auto run = run_on_target(s, list_files_script(s, base), std::nullopt, kToolScriptLimit, kListCap);
  if (!run) return make_error(run.error());
  if ((run->code && *run->code == 0) || !is_blank(run->out)) return std::move(run->out);
  return make_error(error_text(run->err, "could not list the folder"));
}

ToolReply glob_tool(const RemoteSession& s, const json& args) {
  auto pattern = required_text_arg(args, "pattern");
  if (!pattern) return tool_error(pattern.error());
  auto path = text_arg(args, "path");
  // Without a `path` argument the project folder is used exactly as given, with no resolution.
  std::string base = path ? resolve_remote_path(s, *path) : s.folder;
  auto listing = list_project_files(s, base);
  if (!listing) return tool_error(listing.error());
  auto matches = collect_glob_matches(*listing, *pattern, kGlobMaxMatches);
  if (matches.empty()) return tool_ok("No files found");
  std::string text;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    if (i) text += '\n';
    text += matches[i];
  }
  return tool_ok(std::move(text));
}

// Takes the search program's status line out of the error output.
static std::optional<int> take_grep_status(std::string& err) {
  std::optional<int> status;
  // The last marker counts, so the same text earlier in the error output is left alone.
  auto pos = err.rfind(kGrepStatusMarker);
  if (pos == std::string::npos) return status;
  std::size_t i = pos + std::string_view(kGrepStatusMarker).size();
  int value = 0;
  bool digits = false;
  // The bound stops the loop once the value has four digits, so it stays at or below 9999 and
  // cannot overflow.
  while (i < err.size() && std::isdigit(static_cast<unsigned char>(err[i])) && value < 1000) {
    value = value * 10 + (err[i] - '0');
    ++i;
    digits = true;
  }
  if (digits) status = value;
  if (i < err.size() && err[i] == '\n') ++i;
  // Removes the marker, the digits and one line feed: "warn", a line feed, the marker and "2"
  // gives status 2 and leaves "warn" with its line feed. A marker without digits is removed too,
  // but the status stays empty.
  err.erase(pos, i - pos);
  return status;
}

ToolReply grep_outcome(const RunOutput& run) {
  // Output wins over everything else: matches found before a timeout or an error are returned as a
  // success.
  if (!is_blank(run.out)) return tool_ok(run.out);
  std::string err = run.err;
  auto status = take_grep_status(err);
  // grep and rg exit with 1 for no match and 2 for an error; the PowerShell
  // search exits non-zero only for a bad pattern or a missing path.
  bool failed = status ? *status >= 2 : (run.code && *run.code != 0);
  // Tested before `failed`, so a search that was cut off is reported as a timeout whatever its
  // status says.
  if (run.timed_out)
    return tool_error("the search did not finish within " + std::to_string(kToolScriptLimit.count()) + " s");
  // Uses the copy without the status line, so the marker does not reach the agent.
  if (failed) return tool_error(error_text(err, "the search failed"));
  return tool_ok("No matches found");
}

ToolReply grep_tool(const RemoteSession& s, const json& args) {
  // The pattern is the only argument whose absence ends the call. An optional one of the wrong
  // type is treated as not given.
  auto pattern = required_text_arg(args, "pattern");
  if (!pattern) return tool_error(pattern.error());
  GrepQuery q;
  q.pattern = std::move(*pattern);
  if (auto path = text_arg(args, "path")) q.path = resolve_remote_path(s, *path);
  if (auto mode = text_arg(args, "output_mode")) q.output_mode = std::move(*mode);
  q.glob = text_arg(args, "glob");
  q.ignore_case = flag_arg(args, "-i");
  auto run = run_on_target(s, grep_script(s, q), std::nullopt, kToolScriptLimit, kGrepCap);
  if (!run) return tool_error(run.error());
  return grep_outcome(*run);
}

}  // namespace velto
