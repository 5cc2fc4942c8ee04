/*
 * Finds interface files in the table compiled into the executable and unpacks them on request.
 * asset_bytes inflates the entry that find_asset returns into a new string on each call, keeping
 * no cache. mime_type_for goes by the name alone, so it also answers for paths that are not in the
 * table.
 */
#include "shell/embedded_assets.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace velto {

const EmbeddedAsset* find_asset(std::string_view path) {
  const EmbeddedAsset* begin = embedded_assets();
  const EmbeddedAsset* end = begin + embedded_asset_count();
  // Binary search needs the table in the byte order the build tool sorts by; an empty table has
  // count 0, so its filler row is never read.
  auto it = std::lower_bound(begin, end, path,
                             [](const EmbeddedAsset& a, std::string_view p) { return std::string_view(a.path) < p; });
  if (it == end || std::string_view(it->path) != path) return nullptr;
  return it;
}

std::optional<std::string> asset_bytes(std::string_view path) {
  const EmbeddedAsset* a = find_asset(path);
  if (!a) return std::nullopt;
  std::string out(a->raw_size, '\0');
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header, as the build tool writes.
  if (inflateInit2(&z, 15 + 16) != Z_OK) return std::nullopt;
  z.next_in = const_cast<Bytef*>(a->data);
  z.avail_in = static_cast<uInt>(a->size);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  // A stream that ends early would leave zero bytes at the tail, so the length must match too.
  bool whole = rc == Z_STREAM_END && z.total_out == a->raw_size;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

const char* mime_type_for(std::string_view path) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html"},        {".htm", "text/html"},        {".js", "text/javascript"},
      {".mjs", "text/javascript"},   {".css", "text/css"},         {".json", "application/json"},
      {".map", "application/json"},  {".png", "image/png"},        {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},       {".gif", "image/gif"},        {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},      {".webp", "image/webp"},      {".woff2", "font/woff2"},
      {".woff", "font/woff"},        {".ttf", "font/ttf"},         {".otf", "font/otf"},
      {".wasm", "application/wasm"}, {".txt", "text/plain"},
  };
  // Cutting at the last slash first keeps a folder's dot out: "/v1.2/readme" has no extension and
  // gets the fallback type.
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext(name.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (auto& [e, type] : kTypes)
      if (ext == e) return type;
  }
  return "application/octet-stream";
}

}  // namespace velto
