/*
 * Runs local_chats_prune against real files in a temporary folder: a test fills the folder, passes
 * the ids to keep, then checks the returned count and mostly also what is left on disk. The
 * fixture makes a new root for each test with a data folder inside it, and only that inner folder
 * is pruned. Link targets can therefore sit outside the pruned folder and still be removed by
 * TearDown.
 */
#include "ollama/local_chats.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

using namespace velto;
namespace fs = std::filesystem;

namespace {

class PruneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/velto-prune-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    dir_ = root_ / "data";
    fs::create_directory(dir_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void file(const fs::path& p) { std::ofstream(p) << "{}"; }
  std::set<std::string> names() {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
    return out;
  }

  fs::path root_, dir_;
};

TEST_F(PruneTest, RemovesOnlyMatchingFilesNotKept) {
  for (const char* n : {"local-chat-a1.json", "local-chat-b2.json", "other.json", "local-chat-.json",
                        "local-chat-a1.JSON", "local-chat-a1.json.bak", "Local-chat-a1.json", "local-chat.json",
                        "local-chat-c3.json", "local-chat-\xc3\xa9.json"})
    file(dir_ / n);
  ::close(::open((dir_ / "local-chat-\xff.json").c_str(), O_CREAT | O_WRONLY, 0600));  // not UTF-8

  // Of the eleven files, five have the exact prefix, the exact suffix and a UTF-8 id: a1, b2, c3,
  // é and the empty id. Keeping a1 and c3 leaves three to remove, and listing c3 twice changes
  // nothing.
  EXPECT_EQ(local_chats_prune(dir_, {"a1", "c3", "c3"}), 3u);  // b2, the empty id, é
  EXPECT_EQ(names(), (std::set<std::string>{"local-chat-a1.json", "other.json", "local-chat-a1.JSON",
                                            "local-chat-a1.json.bak", "Local-chat-a1.json", "local-chat.json",
                                            "local-chat-c3.json", "local-chat-\xff.json"}));
  EXPECT_EQ(local_chats_prune(dir_, {"a1", "c3"}), 0u);  // the second call finds nothing
  // With nothing to keep, a1 and c3 go too, while the name that is not UTF-8 stays and is not
  // counted.
  EXPECT_EQ(local_chats_prune(dir_, {}), 2u);
}

TEST_F(PruneTest, EmptyIdKeptOnlyWhenListed) {
  file(dir_ / "local-chat-.json");
  EXPECT_EQ(local_chats_prune(dir_, {""}), 0u);
  EXPECT_EQ(local_chats_prune(dir_, {"x"}), 1u);
}

TEST_F(PruneTest, LeavesFoldersAndLinksAndTheirTargets) {
  fs::create_directory(dir_ / "local-chat-x.json");
  file(root_ / "outside.json");
  fs::create_symlink(root_ / "outside.json", dir_ / "local-chat-link.json");
  fs::create_symlink(root_ / "missing.json", dir_ / "local-chat-dangling.json");
  // This link points at the parent of the pruned folder, so following it would lead back to the
  // data folder itself.
  fs::create_directory_symlink(root_, dir_ / "local-chat-dir.json");
  file(dir_ / "local-chat-real.json");

  EXPECT_EQ(local_chats_prune(dir_, {}), 1u);
  EXPECT_TRUE(fs::is_directory(dir_ / "local-chat-x.json"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "local-chat-link.json"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "local-chat-dangling.json"));
  EXPECT_TRUE(fs::exists(root_ / "outside.json"));
  EXPECT_FALSE(fs::exists(dir_ / "local-chat-real.json"));
}

TEST_F(PruneTest, MissingFolderGivesZero) {
  EXPECT_EQ(local_chats_prune(root_ / "not-there", {}), 0u);
}

}  // namespace
