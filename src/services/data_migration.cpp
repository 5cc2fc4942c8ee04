#include "services/data_migration.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "core/app_paths.hpp"

namespace velto {

namespace fs = std::filesystem;

static Error sys(const std::error_code& ec) { return make_error(ec.message()); }

Status copy_dir_recursive(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return sys(ec);
  fs::directory_iterator it(source, ec);
  if (ec) return sys(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return sys(ec);
    const fs::directory_entry& entry = *it;
    fs::file_status st = entry.symlink_status(ec);
    if (ec) return sys(ec);
    fs::path dest = target / entry.path().filename();
    if (fs::is_regular_file(st)) {
      fs::copy_file(entry.path(), dest, ec);
      if (ec) return sys(ec);
    } else if (fs::is_directory(st)) {
      Status nested = copy_dir_recursive(entry.path(), dest);
      if (!nested) return nested;
    }
  }
  if (ec) return sys(ec);
  return {};
}

void migrate_legacy_data_dir(const Result<fs::path>& current_folder, std::FILE* err) {
  if (!current_folder) return;
  const fs::path& current = current_folder.value();
  fs::path name = current.filename();
  if (name.empty() || name == "." || name == "..") return;
  fs::path earlier = current.parent_path() / kEarlierIdentifier;
  if (earlier.lexically_normal() == current.lexically_normal()) return;
  std::error_code ec;
  // Anything already at the current path (a folder, a file, a link, even a
  // dangling one) is left alone.
  if (fs::symlink_status(current, ec).type() != fs::file_type::not_found || (ec && ec.value() != ENOENT)) return;
  if (!fs::is_directory(fs::status(earlier, ec))) return;

  // The current folder is created here, exclusively: only what this step
  // made is ever removed after a failed copy.
  Status made;
  if (current.has_parent_path()) fs::create_directories(current.parent_path(), ec);
  if (ec) {
    made = sys(ec);
  } else if (::mkdir(current.c_str(), 0777) != 0) {
    if (errno == EEXIST) return;  // appeared meanwhile: not ours
    made = sys(std::error_code(errno, std::generic_category()));
  }
  Status copied = made ? copy_dir_recursive(earlier, current) : made;
  if (copied) return;
  std::fprintf(err, "velto: no se pudieron copiar los datos de %s: %s\n", earlier.c_str(), copied.error().c_str());
  std::fflush(err);
  if (made) fs::remove_all(current, ec);
}

}  // namespace velto
