// Build tool: turns a folder of built interface files into a C++ source that
// holds each file gzip-compressed, sorted by path for lookup.
//   embed_assets <folder> <output.cpp>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

static bool gzip(const std::string& in, std::string& out) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out.resize(deflateBound(&z, in.size()) + 32);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_assets <folder> <output.cpp>\n";
    return 2;
  }
  fs::path root = argv[1];
  std::vector<std::pair<std::string, fs::path>> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string rel = "/" + fs::relative(it->path(), root).generic_string();
    files.emplace_back(rel, it->path());
  }
  if (ec) {
    std::cerr << "embed_assets: " << root << ": " << ec.message() << "\n";
    return 1;
  }
  std::sort(files.begin(), files.end());
  std::ostringstream src;
  src << "// Generated at build time from the built interface; do not edit.\n"
         "#include \"shell/embedded_assets.hpp\"\n\nnamespace velto {\nnamespace {\n";
  std::vector<std::size_t> raw_sizes;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::ifstream f(files[i].second, std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string packed;
    if (!gzip(raw, packed)) {
      std::cerr << "embed_assets: cannot compress " << files[i].second << "\n";
      return 1;
    }
    raw_sizes.push_back(raw.size());
    src << "const unsigned char d" << i << "[] = {";
    for (std::size_t j = 0; j < packed.size(); ++j) {
      if (j % 24 == 0) src << "\n";
      src << static_cast<unsigned>(static_cast<unsigned char>(packed[j])) << ",";
    }
    src << "};\n";
  }
  src << "const EmbeddedAsset kTable[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string p;
    for (char c : files[i].first) {
      if (c == '"' || c == '\\') p += '\\';
      p += c;
    }
    src << "    {\"" << p << "\", d" << i << ", sizeof d" << i << ", " << raw_sizes[i] << "},\n";
  }
  if (files.empty()) src << "    {\"\", nullptr, 0, 0},\n";
  src << "};\n}  // namespace\n\n"
      << "const EmbeddedAsset* embedded_assets() { return kTable; }\n"
      << "std::size_t embedded_asset_count() { return " << files.size() << "; }\n"
      << "}  // namespace velto\n";
  std::string text = src.str();
  // Only rewrite when the contents change, so unchanged assets cost no rebuild.
  std::ifstream old(argv[2], std::ios::binary);
  std::string prev((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
  if (prev == text) return 0;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  return out ? 0 : 1;
}
