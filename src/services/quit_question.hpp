#pragma once
// What the window asks before it goes when some work could not be written:
// note typing the page could not save, and store files whose last change
// could not be written. Pure text; the shell shows it.
#include <optional>
#include <string>
#include <vector>

#include "core/json_util.hpp"
#include "services/settings_store.hpp"

namespace velto {

// A note whose typing the page could not write at quit.
struct UnsavedNote {
  std::string path;   // the note's path in the vault
  std::string error;  // why ("No se pudo guardar <path>: <reason>")
  bool kept = false;  // a copy of the typing is in the data folder
};

// The page's answer before quitting: a list of {path, error, kept}; entries
// of another shape, and any other answer, are left out.
std::vector<UnsavedNote> read_unsaved_notes(const json& answer);

struct QuitQuestion {
  std::string title;
  std::string text;
};

inline constexpr const char* kStayLabel = "_Quedarme";
inline constexpr const char* kQuitLabel = "_Salir sin guardar";

// The question for what is still unsaved, or none when everything was
// written. The store of note copies is not named: the notes it holds are.
std::optional<QuitQuestion> quit_question(const std::vector<UnsavedNote>& notes,
                                          const std::vector<UnwrittenStore>& stores);

}  // namespace velto
