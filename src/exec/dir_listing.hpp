#pragma once
// Subfolders of a folder on this computer or on an ssh target, with the git
// repositories marked.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_util.hpp"
#include "core/result.hpp"
#include "exec/script_runner.hpp"
#include "remote/remote.hpp"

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

// Why a run of the listing script printed no folder: the login's own end
// (it did not answer, or ended with its code before the script) on a remote
// machine, else the script's error output, else "No se pudo abrir esa carpeta.".
std::string listing_failure_text(const RunOutput& run, const std::optional<Remote>& remote);

// Lists `path` on this computer (starting in HOME, or "/") or on `remote`
// (starting in "~"), with a 20 s limit and a 262144-byte cap.
Result<DirListing> list_dir_entries(const std::optional<Remote>& remote, const std::string& path);

}  // namespace velto
