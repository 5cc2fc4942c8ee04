#pragma once
// The raw files of the built-in skills, generated into the build at build time.
#include <cstddef>

namespace velto {

// One embedded file: its path from the table's root ("stack-diagram/LICENSE")
// and its bytes. The list is depth-first, names in byte order within a folder.
struct BuiltinFileData {
  const char* path;
  const char* data;
  std::size_t size;
};

const BuiltinFileData* builtin_file_data();
std::size_t builtin_file_count();

}  // namespace velto
