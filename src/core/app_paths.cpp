/*
 * Finds the per-user data folder and the program's own path from the environment, the password
 * database and /proc. Folders are only computed here, not created.
 */
#include "core/app_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "core/text.hpp"

namespace velto {

std::string home_folder() {
  // An empty HOME counts as unset and falls through to the password database.
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

static Result<std::filesystem::path> data_root() {
  // A relative XDG_DATA_HOME is ignored, as it would depend on the working directory.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') return std::filesystem::path(x);
  std::string home = home_folder();
  if (home.empty()) return make_error("No se encontró la carpeta personal del usuario");
  return std::filesystem::path(home) / ".local" / "share";
}

Result<std::filesystem::path> app_data_folder() {
  auto root = data_root();
  if (!root) return root;
  return root.value() / kAppIdentifier;
}

Result<std::string> own_executable_path() {
  // The static keeps the first result, so an error is repeated on later calls too.
  static const Result<std::string> path = []() -> Result<std::string> {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return make_error(ec.message());
    std::string text = p.string();
    if (!is_valid_utf8(text)) return make_error("La ruta de este programa no es UTF-8 válido: " + utf8_lossy(text));
    return text;
  }();
  return path;
}

}  // namespace velto
