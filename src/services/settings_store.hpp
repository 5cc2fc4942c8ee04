#pragma once
// The key-value settings store: JSON files in the data folder, each loaded
// once per process under a resource id, written atomically (temporary file,
// then rename) a delay after its last change: the one the page asks for at
// load, else the registry's own.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_util.hpp"
#include "core/result.hpp"

namespace velto {

// Whether `name` is the bare name of one of the data folder's store files:
// "velto.json", "unsaved-notes.json" (note typing not written yet), or
// "local-chat-<UUID>.json" (hex digits in 8-4-4-4-12).
bool is_store_file_name(std::string_view name);

// Removes what interrupted writes left in `folder`: the temporary files
// ".<store file name>.tmp-*" of write_store_file. Only for the one process
// that owns the folder, at its start.
void remove_interrupted_writes(const std::filesystem::path& folder);

// What reading a store file does with a key repeated in one object: refuse
// the file (a later write would silently lose the earlier value), or keep the
// last value as JSON readers commonly do.
enum class RepeatedKeys { refuse, keep_last };

// Reads a store file: a missing file is an empty store.
Result<json> read_store_file(const std::filesystem::path& file, RepeatedKeys repeated = RepeatedKeys::refuse);
// Writes `entries` to `file` through a temporary file in the same folder,
// then renames it into place; the folder is created when missing. A file
// without write permission is refused (the system's "Permission denied").
Status write_store_file(const std::filesystem::path& file, const json& entries);
// Keeps a copy of `file` beside it as "<name>-unreadable<ext>", or
// "<name>-unreadable-2<ext>" and up when earlier copies are there (an earlier
// copy is never overwritten); answers the copy's path.
Result<std::filesystem::path> copy_aside(const std::filesystem::path& file);

// A store whose contents could not be written, and why ("No se pudo guardar
// <file>: <reason>").
struct UnwrittenStore {
  std::filesystem::path file;
  std::string error;
};

// A store opened after its file was set aside.
struct SetAside {
  std::uint32_t rid = 0;
  std::filesystem::path copy;  // where the file that was there now is
  // True when the store holds what the file held (only its repeated keys'
  // earlier values left out), false when it started from the defaults.
  bool kept = false;
};

// Every store loaded by the page, by resource id. Process-wide, never destroyed.
class StoreRegistry {
 public:
  explicit StoreRegistry(std::chrono::milliseconds save_delay = std::chrono::milliseconds(100));
  ~StoreRegistry();
  StoreRegistry(const StoreRegistry&) = delete;
  StoreRegistry& operator=(const StoreRegistry&) = delete;

  // Loads `file` (or finds it when already loaded) and answers its id. A file
  // that cannot be read is an error, and the store is not opened over it.
  // `save_delay` replaces the registry's delay for this store.
  Result<std::uint32_t> load(const std::filesystem::path& file, const json& defaults,
                             std::optional<std::chrono::milliseconds> save_delay = std::nullopt);
  // Copies the file aside (copy_aside), then opens the store: when it was not
  // loaded yet, it holds the file's contents when they read apart from
  // repeated keys (the last value of each), else the defaults, and is written
  // at once over the file it replaces.
  Result<SetAside> set_aside(const std::filesystem::path& file, const json& defaults,
                             std::optional<std::chrono::milliseconds> save_delay = std::nullopt);
  // The id of an already loaded file, if any.
  std::optional<std::uint32_t> find(const std::filesystem::path& file);

  Result<json> get(std::uint32_t rid, const std::string& key);  // [value, exists]
  Status set(std::uint32_t rid, const std::string& key, const json& value);
  Result<bool> has(std::uint32_t rid, const std::string& key);
  Result<bool> erase(std::uint32_t rid, const std::string& key);
  Status clear(std::uint32_t rid);
  Status reset(std::uint32_t rid);  // back to the defaults given at load
  Result<json> keys(std::uint32_t rid);
  Result<json> values(std::uint32_t rid);
  Result<json> entries(std::uint32_t rid);  // [[key, value], ...]
  Result<std::uint64_t> length(std::uint32_t rid);
  Status reload(std::uint32_t rid);
  Status save(std::uint32_t rid);
  // Writes every store with unsaved changes now (those whose last write
  // failed too); answers the stores that could not be written.
  std::vector<UnwrittenStore> flush();
  // `tell` gets the error text ("No se pudo guardar <file>: <reason>") when a
  // store's write fails, once until one of its writes succeeds again; the
  // contents stay in memory and are written at the next change and by flush.
  // Called on the thread that wrote.
  void on_write_failure(std::function<void(const std::string&)> tell);

  // The process-wide registry used by the shell and the harness.
  static StoreRegistry& instance();

 private:
  struct Store;
  struct State;
  Result<std::shared_ptr<Store>> lookup(std::uint32_t rid);
  void changed(Store& s);
  // Registers a store for `file` holding `data` over `defaults`; answers its
  // id and whether it is new (false: another caller registered it first).
  std::pair<std::uint32_t, bool> add(const std::filesystem::path& file, const json& defaults, const json& data,
                                     std::optional<std::chrono::milliseconds> save_delay);
  Status write_store(Store& s, bool only_due);
  void saver_loop();

  std::shared_ptr<State> state_;
};

}  // namespace velto
