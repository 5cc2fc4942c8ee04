#pragma once
// Small helpers of the skills tests: a temporary folder and file writers.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace velto::test {

// A fresh folder under /tmp, removed with everything in it at the end.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string tpl = "/tmp/velto-skills-XXXXXX";
    char* made = ::mkdtemp(tpl.data());
    path = made ? made : "/tmp/velto-skills-fallback";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

inline void write_file(const std::filesystem::path& p, const std::string& content, unsigned mode = 0644) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << content;
  f.close();
  ::chmod(p.c_str(), mode);
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline std::string skill_md(const std::string& name, const std::string& extra = "") {
  return "---\nname: " + name + "\ndescription: \"Does " + name + ".\"\n" + extra + "---\n# " + name + "\n";
}

}  // namespace velto::test
