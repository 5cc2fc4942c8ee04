/*
 * Turns the flat list of embedded files into one tree of folders on first use, then answers
 * lookups in it. Building and searching both split paths into components, so extra slashes make no
 * difference to a match. The built-in tree is shared and lives until the process ends, so pointers
 * into it stay valid; the file bytes are views of the embedded data, not copies.
 */
#include "skills/builtin_skills.hpp"

#include "skills/builtin_data.hpp"
#include "skills/skill_name.hpp"

namespace velto {

// Empty parts are dropped: "/a//b/" gives "a", "b", and "" or "/" gives an empty list. The parts
// are views, so the text behind `path` must outlive them.
static std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = path.find('/', start);
    std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!part.empty()) out.push_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

// Inserts one file below `level`, making the folders on its way. The data
// list is already depth-first in order, so appending keeps table order.
static void insert_file(std::vector<EmbeddedEntry>& level, const std::vector<std::string_view>& parts,
                        std::size_t depth, std::string prefix, std::string_view bytes) {
  std::string path = prefix.empty() ? std::string(parts[depth]) : prefix + "/" + std::string(parts[depth]);
  if (depth + 1 == parts.size()) {
    EmbeddedEntry file;
    file.path = std::move(path);
    file.bytes = bytes;
    level.push_back(std::move(file));
    return;
  }
  // Only the last entry is compared, so the files of one folder must be adjacent in the list; a
  // folder met again later would get a second entry with the same path.
  if (level.empty() || !level.back().folder || level.back().path != path) {
    EmbeddedEntry dir;
    dir.path = path;
    dir.folder = true;
    level.push_back(std::move(dir));
  }
  insert_file(level.back().children, parts, depth + 1, std::move(path), bytes);
}

const std::vector<EmbeddedEntry>& builtin_skills() {
  // The language runs this initializer once, even when several threads make the first call
  // together.
  static const std::vector<EmbeddedEntry>* table = [] {
    auto* roots = new std::vector<EmbeddedEntry>();
    const BuiltinFileData* files = builtin_file_data();
    for (std::size_t i = 0; i < builtin_file_count(); ++i) {
      auto parts = components(files[i].path);
      // insert_file reads parts[0] at once, so a path without components must not reach it.
      if (parts.empty()) continue;
      insert_file(*roots, parts, 0, "", std::string_view(files[i].data, files[i].size));
    }
    return roots;
  }();
  return *table;
}

static const EmbeddedEntry* find_in(const EmbeddedEntry& entry, const std::vector<std::string_view>& want) {
  auto mine = components(entry.path);
  if (mine == want) return &entry;
  // An entry already as deep as the wanted path, but not equal to it, cannot contain it.
  if (!entry.folder || mine.size() >= want.size()) return nullptr;
  for (std::size_t i = 0; i < mine.size(); ++i)
    if (mine[i] != want[i]) return nullptr;
  for (const auto& child : entry.children)
    if (const EmbeddedEntry* hit = find_in(child, want)) return hit;
  return nullptr;
}

const EmbeddedEntry* find_embedded_entry(const std::vector<EmbeddedEntry>& roots, std::string_view path) {
  auto want = components(path);
  if (want.empty()) return nullptr;
  for (const auto& root : roots)
    if (const EmbeddedEntry* hit = find_in(root, want)) return hit;
  return nullptr;
}

const EmbeddedEntry* builtin_skill(std::string_view id) {
  if (!is_valid_skill_id(id)) return nullptr;
  const EmbeddedEntry* e = find_embedded_entry(builtin_skills(), id);
  // A valid id has no "/", so only a root entry can match; a root file with that name is refused.
  return e && e->folder ? e : nullptr;
}

void collect_embedded_files(const EmbeddedEntry& folder, std::vector<const EmbeddedEntry*>& out) {
  for (const auto& child : folder.children) {
    if (child.folder)
      collect_embedded_files(child, out);
    else
      out.push_back(&child);
  }
}

}  // namespace velto
