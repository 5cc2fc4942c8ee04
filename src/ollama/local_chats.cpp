/*
 * Deletes stored chat files whose id is not in a given list, working through the open folder's
 * descriptor.
 */
#include "ollama/local_chats.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <unordered_set>

#include "core/text.hpp"

namespace velto {

namespace {

constexpr std::string_view kPrefix = "local-chat-";
constexpr std::string_view kSuffix = ".json";

}  // namespace

std::uint64_t local_chats_prune(const std::filesystem::path& folder, const std::vector<std::string>& keep) {
  const std::unordered_set<std::string> kept(keep.begin(), keep.end());
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  // Belongs to `dir` and is closed with it. Names are resolved against it, so renaming the folder
  // meanwhile changes nothing.
  const int dfd = ::dirfd(dir);
  std::uint64_t removed = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (!is_valid_utf8(name)) continue;
    // Shorter names would make the suffix position below wrap around.
    if (name.size() < kPrefix.size() + kSuffix.size()) continue;
    if (name.substr(0, kPrefix.size()) != kPrefix || name.substr(name.size() - kSuffix.size()) != kSuffix) continue;
    // "local-chat-7.json" has 17 characters; without 11 in front and 5 behind, the id is "7".
    std::string id(name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size()));
    if (kept.count(id)) continue;
    // Only a regular file of this folder itself: a link is neither followed nor removed.
    struct stat st;
    if (::fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    // A file that cannot be removed is left uncounted, and the loop goes on.
    if (::unlinkat(dfd, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

}  // namespace velto
