#pragma once
// The one way agents change the brain: write_note, which picks the note,
// keeps the agent inside its chat's part of the vault, marks new notes as
// written by an agent, saves, and records the change.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "brain/clock.hpp"
#include "core/result.hpp"

namespace velto {

inline constexpr std::size_t kMaxNoteNameChars = 120;

// A file name (without ".md") for a new note titled `title`.
std::string file_name_from_title(std::string_view title);

// The answer ("Created …." / "Updated …." / "… already says that.") or an error text.
Result<std::string> write_note(const std::filesystem::path& root, const std::optional<std::string>& project,
                               std::string_view reference, std::string_view content, std::string_view reason,
                               std::string_view origin, const Clock& clock);

}  // namespace velto
