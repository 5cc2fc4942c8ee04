#pragma once
// Noticing that a vault changed on disk, whoever changed it: an agent's tool
// server, a shell in a terminal, another program. The vault's folders are
// watched (its notes and its history), and a vault folder that is removed
// and made again is followed.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "commands/dispatcher.hpp"
#include "core/id_counter.hpp"

namespace velto {

// How changes are gathered into one notice: the notice goes once the vault
// has been quiet for `quiet`, and at the latest `most` after the first change.
struct WatchTiming {
  std::chrono::milliseconds quiet{150};
  std::chrono::milliseconds most{1000};
};

// One vault watched on a thread of its own, until the watch goes away or
// `changed` answers false. `changed` runs on that thread after each burst of
// changes of notes, note folders, the history, or the vault folder itself.
class VaultWatch {
 public:
  VaultWatch(std::filesystem::path root, std::function<bool()> changed, WatchTiming timing = {});
  ~VaultWatch();
  VaultWatch(const VaultWatch&) = delete;
  VaultWatch& operator=(const VaultWatch&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The page's watches: id -> watch, each sending "changed" on its channel.
class VaultWatches {
 public:
  std::uint32_t start(std::filesystem::path root, ChannelPtr channel);
  // Ends the watch; an unknown id changes nothing.
  void stop(std::uint32_t id);
  void stop_all();

 private:
  std::mutex mu_;
  std::unordered_map<std::uint32_t, std::unique_ptr<VaultWatch>> watches_;
  IdCounter ids_;
};

// The process-wide watches of the commands.
VaultWatches& vault_watches();

}  // namespace velto
