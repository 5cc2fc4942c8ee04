#pragma once
// Carrying the data folder of the earlier application identifier over to the
// current data folder, once, before anything else writes there.
#include <cstdio>
#include <filesystem>

#include "core/result.hpp"

namespace velto {

// Copies the regular files (contents and permission bits) and folders of
// `source` into `target` at every depth; symbolic links, pipes, sockets and
// devices are skipped. The first error ends the copy; its text is the
// system's error text.
Status copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);

// When `current` is known and does not exist in any form, and its sibling
// "com.velto.app" is a folder: creates `current` and copies the earlier
// folder into it. A failed copy is reported on `err` and the folder this
// step created is removed again; the earlier folder is only read, and
// nothing that existed before the step is ever removed.
void migrate_legacy_data_dir(const Result<std::filesystem::path>& current, std::FILE* err = stderr);

}  // namespace velto
