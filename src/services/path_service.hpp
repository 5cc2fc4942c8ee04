#pragma once
// The page's path service: named folders and lexical path operations.
#include <string>
#include <vector>

#include "core/result.hpp"

namespace velto {

// A named system folder: "home" (the home folder) or "appData" (the
// application data folder).
Result<std::string> resolve_named_directory(const std::string& name);
// Joins the parts in order; an absolute part starts over from itself.
std::string join_paths(const std::vector<std::string>& parts);
// Lexical normal form ("a/./b/../c" -> "a/c"); "." for an empty result.
std::string normalize_path(const std::string& path);
std::string path_basename(const std::string& path);
std::string path_dirname(const std::string& path);
std::string path_extname(const std::string& path);

}  // namespace velto
