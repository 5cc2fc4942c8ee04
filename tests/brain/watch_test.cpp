// The vault's watch on a real folder: notes written, removed and moved in
// folders old and new, the history, and the vault folder removed whole and
// made again as an agent's tool server makes it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "../fixtures/wait.hpp"
#include "brain/vault.hpp"
#include "brain/vault_watch.hpp"
#include "brain_fixture.hpp"

namespace fs = std::filesystem;
using velto::testing::TempVault;
using velto::testing::wait_until;

namespace velto {
namespace {

// A watch of `root` that counts its notices.
struct Counted {
  std::atomic<int> notices{0};
  VaultWatch watch;
  explicit Counted(const fs::path& root)
      : watch(root, [this] {
          ++notices;
          return true;
        }, WatchTiming{std::chrono::milliseconds(20), std::chrono::milliseconds(200)}) {}

  // True once a notice comes after `change` ran.
  template <class Change>
  bool notices_after(Change change) {
    const int before = notices.load();
    change();
    return wait_until([&] { return notices.load() > before; });
  }
};

TEST(VaultWatchTest, NoticesNotesInEveryFolderAndTheHistory) {
  TempVault v;
  ASSERT_TRUE(ensure_vault_folders(v.root()));
  v.write("Global/Vieja.md", "x");
  Counted w(v.root());
  EXPECT_TRUE(w.notices_after([&] { v.write("Global/Nueva.md", "hola"); }));
  EXPECT_TRUE(w.notices_after([&] { v.write("Global/Vieja.md", "otra"); }));
  EXPECT_TRUE(w.notices_after([&] { fs::remove(v.at("Global/Vieja.md")); }));
  // A folder made after the watch began is watched too, at any depth.
  EXPECT_TRUE(w.notices_after([&] { v.write("Proyectos/web/api/Pagos.md", "p"); }));
  EXPECT_TRUE(w.notices_after([&] { v.write("Proyectos/web/api/Cobros.md", "c"); }));
  EXPECT_TRUE(w.notices_after([&] { fs::rename(v.at("Proyectos/web/api/Cobros.md"), v.at("Global/Cobros.md")); }));
  EXPECT_TRUE(w.notices_after([&] { v.write(".velto/historial/1-a.json", "{}"); }));
}

TEST(VaultWatchTest, FollowsTheVaultFolderRemovedAndMadeAgain) {
  TempVault v;
  const fs::path root = v.at("cerebro");
  ASSERT_TRUE(ensure_vault_folders(root));
  v.write("cerebro/Global/Vieja.md", "x");
  Counted w(root);
  EXPECT_TRUE(w.notices_after([&] { fs::remove_all(root); }));
  // The tool server makes the folders again; what it writes there is noticed.
  EXPECT_TRUE(w.notices_after([&] { ASSERT_TRUE(ensure_vault_folders(root)); }));
  EXPECT_TRUE(w.notices_after([&] { v.write("cerebro/Global/Nueva.md", "hola"); }));
  // Removed again, this time with the folder above it.
  EXPECT_TRUE(w.notices_after([&] { fs::remove_all(v.root()); }));
  EXPECT_TRUE(w.notices_after([&] { v.write("cerebro/Global/Otra.md", "y"); }));
  EXPECT_TRUE(w.notices_after([&] { v.write("cerebro/Global/Otra más.md", "z"); }));
}

TEST(VaultWatchTest, AVaultNotMadeYetIsNoticedWhenItComes) {
  TempVault v;
  const fs::path root = v.at("a/b/cerebro");
  Counted w(root);
  EXPECT_TRUE(w.notices_after([&] { ASSERT_TRUE(ensure_vault_folders(root)); }));
  EXPECT_TRUE(w.notices_after([&] { v.write("a/b/cerebro/Global/N.md", "n"); }));
}

TEST(VaultWatchTest, ABurstOfChangesIsOneNoticeOrFew) {
  TempVault v;
  ASSERT_TRUE(ensure_vault_folders(v.root()));
  std::atomic<int> notices{0};
  {
    VaultWatch w(v.root(), [&] {
      ++notices;
      return true;
    }, WatchTiming{std::chrono::milliseconds(300), std::chrono::seconds(30)});
    for (int i = 0; i < 50; ++i) v.write("Global/N" + std::to_string(i) + ".md", "x");
    ASSERT_TRUE(wait_until([&] { return notices.load() > 0; }));
  }
  EXPECT_LT(notices.load(), 10);
}

}  // namespace
}  // namespace velto
