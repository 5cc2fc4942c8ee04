#pragma once
// Removal of the stored local-model chats the interface no longer lists.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velto {

// Removes every regular file of `folder` named "local-chat-{id}.json" whose
// id is not in `keep`; links, folders and other kinds stay. Gives the count
// removed; a folder that cannot be listed gives 0.
std::uint64_t local_chats_prune(const std::filesystem::path& folder, const std::vector<std::string>& keep);

}  // namespace velto
