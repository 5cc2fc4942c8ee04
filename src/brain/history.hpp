#pragma once
// The history of agent writes: one JSON file per change in .velto/historial,
// and undoing a change.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_util.hpp"
#include "core/result.hpp"

namespace velto {

// One agent write.
struct Change {
  std::string id;
  std::string path;
  std::optional<std::string> before;
  std::string after;
  std::string reason;
  std::string origin;
  std::uint64_t created = 0;
};

inline constexpr std::size_t kHistoryKeep = 300;

// "{ms}-{8 hex}" for a write at `ms` to a path of `path_bytes` bytes.
std::string change_id(std::uint64_t ms, std::size_t path_bytes);
// 1 to 64 ASCII letters, digits and "-".
bool valid_change_id(std::string_view id);

// The file form: pretty-printed, two-blank indent, no final line feed.
std::string change_file_text(const Change& change);
// Reads a change file's text (an object or a seven-element array); none when it is not one.
std::optional<Change> parse_change(std::string_view text);
ojson change_record(const Change& change);

// Every readable change, newest first (created, then id, both descending).
std::vector<Change> load_history(const std::filesystem::path& root);

// Holds an exclusive lock on the vault's history folder so agent writes and
// undos of several processes do not interleave. Locking is best effort.
class HistoryLock {
 public:
  explicit HistoryLock(const std::filesystem::path& root);
  ~HistoryLock();
  HistoryLock(const HistoryLock&) = delete;
  HistoryLock& operator=(const HistoryLock&) = delete;

 private:
  int fd_ = -1;
};

// Records `change` (its id and created are set here, from `ms`, moving to the
// next millisecond while that id is taken). Returns the system's error text.
Status record_change(const std::filesystem::path& root, Change& change, std::uint64_t ms);
// Removes every change beyond the newest kHistoryKeep.
void prune_history(const std::filesystem::path& root);

// The brain_undo command's work.
Status undo_change(const std::filesystem::path& root, const std::string& id);

}  // namespace velto
