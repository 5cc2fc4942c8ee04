#pragma once
// Taking the skills that agents made on a machine (folders with SKILL.md and
// no version marker) into the store, and marking them installed there.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json_util.hpp"
#include "core/result.hpp"
#include "remote/remote.hpp"

namespace velto {

// The answer of an import: names taken, and (name, reason) pairs refused.
struct ImportResult {
  std::vector<std::string> imported;
  std::vector<std::pair<std::string, std::string>> rejected;
};

// {"imported":[..],"rejected":[[name,reason],..]}.
ojson import_result_json(const ImportResult& r);

// Limits of one import.
inline constexpr std::size_t kFetchCap = 15728640;
inline constexpr std::size_t kMaxImportArchive = 10485760;
// At most this many new skills are examined per import; later names are
// refused with a reason and taken by a later import.
inline constexpr std::size_t kMaxImportSkills = 50;

Result<ImportResult> import_skills(const std::filesystem::path& store, const std::string& cwd,
                                   const std::optional<Remote>& remote);

// Checks one decoded archive and swaps it into `store/name` through a
// temporary folder unique to this call; nullopt on success, else the reason.
std::optional<std::string> store_fetched_skill(const std::filesystem::path& store, const std::string& name,
                                               std::string_view archive);

}  // namespace velto
