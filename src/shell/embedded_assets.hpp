#pragma once
// The built interface carried inside the executable: each file gzip-compressed,
// sorted by its path ("/index.html", "/assets/index-XXXXXXXX.js", ...).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

// One embedded file.
struct EmbeddedAsset {
  const char* path;
  const unsigned char* data;  // gzip stream
  std::size_t size;
  std::size_t raw_size;
};

const EmbeddedAsset* embedded_assets();  // generated at build time
std::size_t embedded_asset_count();

// The stored entry of `path` (with its leading "/"), or nullptr.
const EmbeddedAsset* find_asset(std::string_view path);
// The decompressed bytes of `path`, or nothing for a path not in the table.
std::optional<std::string> asset_bytes(std::string_view path);
// The content type for a file name, by its extension.
const char* mime_type_for(std::string_view path);

}  // namespace velto
