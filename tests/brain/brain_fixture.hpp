/*
 * Gives a test a vault folder of its own under /tmp, with helpers that take paths relative to its
 * root, and deletes it with everything inside when the object goes out of scope.
 */
#pragma once
// A temporary vault on disk for the brain tests.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velto::testing {

class TempVault {
 public:
  TempVault() {
    // A writable array, because mkdtemp puts the real name in place of the X letters.
    char tmpl[] = "/tmp/velto-brain-XXXXXX";
    root_ = mkdtemp(tmpl);
  }
  ~TempVault() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path at(const std::string& rel) const { return root_ / rel; }

  void write(const std::string& rel, const std::string& text) const {
    std::filesystem::create_directories(at(rel).parent_path());
    std::ofstream(at(rel), std::ios::binary) << text;
  }
  std::string read(const std::string& rel) const {
    std::ifstream in(at(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool exists(const std::string& rel) const {
    std::error_code ec;
    // Looks at the entry itself without following it, so a link counts as existing even when its
    // target is gone.
    return std::filesystem::exists(std::filesystem::symlink_status(at(rel), ec));
  }

 private:
  std::filesystem::path root_;
};

}  // namespace velto::testing
