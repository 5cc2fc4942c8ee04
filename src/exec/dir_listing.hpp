#pragma once
// Subfolders of a folder on this computer or on an ssh target, with the git
// repositories marked, and the saved transcript of a claude session.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/remote.hpp"
#include "core/json_util.hpp"
#include "core/result.hpp"

namespace velto {

// One subfolder.
struct DirEntry {
  std::string name;
  bool git = false;  // holds a .git folder (POSIX) or .git item (Windows)
};

// The answer of list_dirs.
struct DirListing {
  std::string path;  // the absolute folder as the script reported it
  std::vector<DirEntry> dirs;
};

// {"path":..,"dirs":[{"name":..,"git":..},..]} in that key order.
ojson dir_listing_json(const DirListing& listing);

// The POSIX listing script for `path` (to be run as "sh -c <quoted>").
std::string posix_listing_script(std::string_view path);
// The PowerShell listing script for `path`.
std::string powershell_listing_script(std::string_view path);

// "g/name" -> {name, true}; "x/name" -> {name, false}; no "/" -> nullopt.
std::optional<DirEntry> parse_dir_line(std::string_view line);
// Stable sort by the Unicode lower-case form of the name, byte-wise.
void sort_dir_entries(std::vector<DirEntry>& entries);
// The listing from a script's output and error output (see list_dir_entries).
Result<DirListing> parse_listing_output(std::string_view out, std::string_view err);

// Lists `path` on this computer (starting in HOME, or "/") or on `remote`
// (starting in "~"), with a 20 s limit and a 262144-byte cap.
Result<DirListing> list_dir_entries(const std::optional<Remote>& remote, const std::string& path);

// Whether `id` is a claude session id: non-empty, ASCII letters, digits, "-".
bool valid_session_id(std::string_view id);
// The transcript scripts for a (checked) session id.
std::string posix_transcript_script(std::string_view session_id);
std::string powershell_transcript_script(std::string_view session_id);
// The transcript text ("" when none) of `session_id`, read in `cwd` on this
// computer or `remote`, with a 60 s limit and a 48 MiB cap.
Result<std::string> read_claude_transcript(const std::string& cwd, const std::optional<Remote>& remote,
                                           const std::string& session_id);

}  // namespace velto
