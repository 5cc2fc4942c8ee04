#pragma once
// The skill store in the application data folder: the catalog, deletion, and
// the file list of a skill (built-in or stored) with its version.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.hpp"
#include "core/result.hpp"
#include "skills/skill_front_matter.hpp"

namespace velto {

// The installed-version marker in a skill folder on a machine.
inline constexpr std::string_view kVersionMarker = ".velto-version";

// One file of a skill, as installation and import use it.
struct SkillFile {
  std::string path;     // relative to the skill folder, "/" separated
  std::string content;  // the file's bytes
  bool executable = false;
};

// The store folder: the data folder joined with "skills" (neither made nor checked).
Result<std::filesystem::path> skills_dir(AppHost& host);

// The built-in skills in table order, then the store's sorted by id.
std::vector<SkillInfo> skills_catalog(const std::filesystem::path& store);

// Removes the stored skill `id`: "Esa skill no se puede borrar." for ids that
// break the name rule or name a built-in; the system's text when removal fails.
Status skill_delete(const std::filesystem::path& store, std::string_view id);

// The files of skill `id`, sorted by path: the built-in folder when `id` is a
// built-in, else the store's folder (markers, links and special files left out).
Result<std::vector<SkillFile>> skill_files(const std::filesystem::path& store, std::string_view id);

// Appends every regular file below `current` (inside `skill_folder`), skipping
// markers, links and special files; the first file-system failure is the error.
Status collect_disk_files(const std::filesystem::path& skill_folder, const std::filesystem::path& current,
                          std::vector<SkillFile>& out);

// Stable sort by the first text field, comparing bytes.
void sort_by_first_string(std::vector<SkillInfo>& list);
void sort_by_first_string(std::vector<SkillFile>& list);

// 64-bit FNV-1a over path, 0, content, 0 of each file in list order, as 16
// lower-case hexadecimal digits. The executable flag does not count.
std::string skill_version(const std::vector<SkillFile>& files);

// The whole content of a file, or the system's error text.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace velto
