#pragma once
// The table of built-in skills carried inside the executable: a tree of
// folders and files whose root holds "skill-creator" then "stack-diagram".
#include <string>
#include <string_view>
#include <vector>

namespace velto {

// One entry of the table: a folder with its children in order, or a file
// with its bytes. `path` is relative to the table's root, "/" separated.
struct EmbeddedEntry {
  std::string path;
  bool folder = false;
  std::vector<EmbeddedEntry> children;  // folders only
  std::string_view bytes;               // files only
};

// The root entries of the table, in table order (built once, never freed).
const std::vector<EmbeddedEntry>& builtin_skills();

// The entry whose path equals `path` component by component: each root entry
// first, then depth-first inside it; nullptr when none.
const EmbeddedEntry* find_embedded_entry(const std::vector<EmbeddedEntry>& roots, std::string_view path);

// The built-in folder named `id`, when `id` obeys the name rule and names a
// folder of the table; nullptr otherwise.
const EmbeddedEntry* builtin_skill(std::string_view id);

// Appends every file entry below `folder`, depth-first in table order.
void collect_embedded_files(const EmbeddedEntry& folder, std::vector<const EmbeddedEntry*>& out);

}  // namespace velto
