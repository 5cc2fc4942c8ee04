/*
 * Turns folder names into real paths, and joins paths or takes them apart as text. The path
 * operations look only at the characters, so nothing has to exist on disk and links are not
 * followed.
 */
#include "services/path_service.hpp"

#include <filesystem>

#include "core/app_paths.hpp"

namespace velto {

namespace fs = std::filesystem;

Result<std::string> resolve_named_directory(const std::string& name) {
  if (name == "home") {
    std::string home = home_folder();
    if (home.empty()) return make_error("No se encontró la carpeta personal del usuario");
    return home;
  }
  if (name == "appData") {
    auto folder = app_data_folder();
    if (!folder) return make_error(folder.error());
    return folder->string();
  }
  return make_error("unknown directory " + name);
}

std::string join_paths(const std::vector<std::string>& parts) {
  fs::path out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    out /= p;
  }
  return out.string();
}

std::string normalize_path(const std::string& path) {
  if (path.empty()) return ".";
  std::string s = fs::path(path).lexically_normal().string();
  // lexically_normal keeps a trailing slash, so a/b/ becomes a/b here, while / alone stays as it
  // is.
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? "." : s;
}

static fs::path without_trailing_slash(const std::string& path) {
  std::string s = path;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

// Without the trim, the filename of notes/ would be empty instead of notes.
std::string path_basename(const std::string& path) { return without_trailing_slash(path).filename().string(); }

std::string path_dirname(const std::string& path) {
  fs::path p = without_trailing_slash(path);
  if (!p.has_parent_path()) return ".";
  return p.parent_path().string();
}

std::string path_extname(const std::string& path) {
  std::string e = without_trailing_slash(path).extension().string();
  // Drops the dot: a.tar.gz gives gz, while .bashrc counts as having no extension.
  return e.empty() ? e : e.substr(1);
}

}  // namespace velto
