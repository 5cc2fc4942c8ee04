// Build-time tool: writes a C++ source holding the built-in skill files.
// Usage: velto-skill-embed OUT.cpp [--stage=DIR] TABLE_PATH=SOURCE_FILE...
// With --stage the same tree is also written as files below DIR (for tests
// that run the built-in scripts as they are embedded).
// Files are written depth-first, children of a folder in byte order of their
// names, which is the order of the embedded table.
#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Item {
  std::string path;
  std::string source;
  std::vector<std::string> parts;
};

std::vector<std::string> split(const std::string& p) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : p) {
    if (c == '/') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: velto-skill-embed OUT.cpp PATH=FILE...\n";
    return 2;
  }
  std::vector<Item> items;
  std::string stage;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--stage=", 0) == 0) {
      stage = a.substr(8);
      continue;
    }
    auto eq = a.find('=');
    if (eq == std::string::npos) {
      std::cerr << "velto-skill-embed: bad argument " << a << "\n";
      return 2;
    }
    Item it{a.substr(0, eq), a.substr(eq + 1), {}};
    it.parts = split(it.path);
    for (const auto& p : it.parts)
      if (p.empty() || p == "." || p == "..") {
        std::cerr << "velto-skill-embed: bad path " << it.path << "\n";
        return 2;
      }
    items.push_back(std::move(it));
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.parts < b.parts; });

  std::ostringstream out;
  out << "// Generated at build time from src/skills/builtin; do not edit.\n"
      << "#include \"skills/builtin_data.hpp\"\n\nnamespace velto {\nnamespace {\n";
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::ifstream in(items[i].source, std::ios::binary);
    if (!in) {
      std::cerr << "velto-skill-embed: cannot read " << items[i].source << "\n";
      return 1;
    }
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!stage.empty()) {
      std::filesystem::path dest = std::filesystem::path(stage) / items[i].path;
      std::filesystem::create_directories(dest.parent_path());
      std::ofstream staged(dest, std::ios::binary | std::ios::trunc);
      staged << data;
      if (!staged) {
        std::cerr << "velto-skill-embed: cannot write " << dest << "\n";
        return 1;
      }
      staged.close();
      bool script = items[i].path.size() > 3 && (items[i].path.ends_with(".py") || items[i].path.ends_with(".sh"));
      std::filesystem::permissions(dest, script ? std::filesystem::perms(0755) : std::filesystem::perms(0644));
    }
    out << "const unsigned char d" << i << "[] = {";
    for (std::size_t k = 0; k < data.size(); ++k) {
      if (k % 24 == 0) out << "\n";
      out << static_cast<unsigned>(static_cast<unsigned char>(data[k])) << ",";
    }
    out << "0};\n";
    out << "constexpr std::size_t n" << i << " = " << data.size() << ";\n";
  }
  out << "const BuiltinFileData kFiles[] = {\n";
  for (std::size_t i = 0; i < items.size(); ++i) {
    out << "  {\"";
    for (char c : items[i].path) {
      if (c == '"' || c == '\\') out << '\\';
      out << c;
    }
    out << "\", reinterpret_cast<const char*>(d" << i << "), n" << i << "},\n";
  }
  out << "};\n}  // namespace\n\n"
      << "const BuiltinFileData* builtin_file_data() { return kFiles; }\n"
      << "std::size_t builtin_file_count() { return " << items.size() << "; }\n\n}  // namespace velto\n";

  std::string text = out.str();
  // Write only when changed, so dependants are not rebuilt needlessly.
  {
    std::ifstream old(argv[1], std::ios::binary);
    if (old) {
      std::string prev((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
      if (prev == text) return 0;
    }
  }
  std::ofstream f(argv[1], std::ios::binary | std::ios::trunc);
  f << text;
  return f ? 0 : 1;
}
