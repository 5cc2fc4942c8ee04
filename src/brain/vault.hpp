#pragma once
// The vault: its folders, which files are notes, loading them, and saving or
// deleting one note.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_util.hpp"
#include "core/result.hpp"

namespace velto {

// One note as loaded from disk.
struct Note {
  std::string path;
  std::string title;
  std::optional<std::string> project;
  std::vector<std::string> tags;
  bool by_ai = false;
  std::vector<std::string> links;
  std::vector<std::string> unresolved;
  std::uint64_t modified = 0;
  std::string content;
};

// What load_vault works out besides the text (search needs neither), and
// whether the text is kept once it is read (the listing needs only its links).
struct LoadOptions {
  bool links = true;
  bool modified = true;
  bool content = true;
};

// The notes (sorted by path) and every note path walked, readable or not.
struct LoadedVault {
  std::vector<Note> notes;
  std::vector<std::string> all_paths;
};

inline constexpr std::size_t kMaxNoteBytes = 524288;

std::filesystem::path expand_home(const std::string& vault);
// Refuses a root that is not an absolute path (it would land in the working folder).
Status check_vault_root(const std::filesystem::path& root);
// "Global", "Proyectos", ".velto/historial".
Status ensure_vault_folders(const std::filesystem::path& root);

LoadedVault load_vault_full(const std::filesystem::path& root, LoadOptions options = {});
std::vector<Note> load_vault(const std::filesystem::path& root);

std::optional<std::string> project_of_path(std::string_view path);
Result<std::string> validate_note_path(std::string_view text);

// Saves a note as given (no front-matter change, no history).
Status save_note(const std::filesystem::path& root, std::string_view path, std::string_view content);
Status delete_note(const std::filesystem::path& root, std::string_view path);

// The listing record of a note as compact JSON (content left out).
std::string note_record(const Note& note);
// The listing of the vault: a JSON array of the records of its notes, sorted
// by path, with each note's links resolved. Each record is written as soon as
// its note is read, on several threads; no Note is kept.
std::string vault_listing(const std::filesystem::path& root);

}  // namespace velto
