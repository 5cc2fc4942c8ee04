#pragma once
// The context of the brain tools, the agent instructions and the note listing.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "brain/clock.hpp"
#include "brain/vault.hpp"

namespace velto {

// Root, origin mark ("<agent>, YYYY-MM-DD") and optional project of one agent's tools.
struct BrainSession {
  std::filesystem::path root;
  std::string origin;
  std::optional<std::string> project;
  const Clock* clock = &system_clock();  // the time of recorded changes
};

BrainSession open_brain_session(const std::string& vault, const std::optional<std::string>& project,
                                const std::string& agent, const Clock& clock = system_clock());

// Global notes, and the project's when one is given.
bool note_in_scope(const std::string& path, const std::optional<std::string>& project);

inline constexpr std::size_t kInstructionsIndexLimit = 8000;
std::string note_index(const std::vector<Note>& notes, const std::optional<std::string>& project, std::size_t limit);
std::string brain_instructions(const BrainSession& session);

}  // namespace velto
