#pragma once
// Moving a note and rewriting the [[links]] that named it.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace velto {

class LinkIndex;

// The brain_rename command's work.
Status rename_note(const std::filesystem::path& root, std::string_view from, std::string_view to);

// `content` with every body link that resolves (from `referring`) to `from`
// rewritten to name `to`; the front matter stays as it is.
std::string rewrite_links(std::string_view content, const std::string& referring, const std::string& from,
                          const std::string& to, const LinkIndex& index);

}  // namespace velto
