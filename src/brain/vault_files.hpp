#pragma once
// File access below a vault root that never follows a symbolic link inside
// the vault, so no read, write, move or removal can leave it. Writes are
// atomic: a temporary file in the same folder, then a rename.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/fd.hpp"
#include "core/result.hpp"
#include "core/system_error.hpp"

namespace velto {

// A failed file operation: errno and its text.
struct FileError {
  int err = 0;
  std::string text() const { return system_error_text(err); }
};

template <class T>
struct FileResult {
  T value{};
  int err = 0;  // 0 on success
  bool ok() const { return err == 0; }
};

// Splits a relative "/"-path into its parts (no empty parts expected).
std::vector<std::string> path_parts(std::string_view rel);

// Opens the root folder (links followed); `create` makes it with its parents.
FileResult<Fd> open_root(const std::filesystem::path& root, bool create);
// Opens folder `parts` below `dir`, one part at a time, never following a
// link; `create` makes missing folders (mode 0777 less the umask).
FileResult<Fd> open_folders(int dir, const std::vector<std::string>& parts, bool create);
// Opens the folder that holds `rel` below the root; `name` gets the last part.
FileResult<Fd> open_parent(const std::filesystem::path& root, std::string_view rel, bool create, std::string* name);

// Reads a regular file `name` in `dir` (not a link).
FileResult<std::string> read_file_at(int dir, const std::string& name);
// Reads root/rel through open_parent.
FileResult<std::string> read_vault_file(const std::filesystem::path& root, std::string_view rel);

// The first bytes of a file and the size of the whole.
struct FileHead {
  std::string text;
  std::uint64_t size = 0;
};
// Reads at most `max` bytes from the start of root/rel (a regular file, reached as
// read_vault_file reaches it), and the file's size.
FileResult<FileHead> read_vault_file_head(const std::filesystem::path& root, std::string_view rel, std::size_t max);

enum class Replace { allow, never };
// Writes `content` to `name` in `dir` through a temporary file in `tmp_dir`
// (same file system) and a rename. With Replace::never an existing entry is
// not touched (EEXIST). An existing link is never replaced (ELOOP), and an
// existing file keeps its permission bits.
int write_file_atomic(int dir, const std::string& name, std::string_view content, Replace replace, int tmp_dir = -1);

// rename(2) that fails with EEXIST instead of replacing the destination.
int rename_no_replace(int from_dir, const std::string& from, int to_dir, const std::string& to);

}  // namespace velto
