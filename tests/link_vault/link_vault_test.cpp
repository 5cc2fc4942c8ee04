/*
 * Runs the link vault's read and write against an in-memory store, so no system keychain takes
 * part. The store's public fields let the test see which service and account the vault chose, and
 * switch failures on.
 */
#include "link_vault/link_vault.hpp"

#include <gtest/gtest.h>

using namespace velto;

namespace {
// A store that keeps one item in memory, to check the vault's own logic.
class MemoryStore : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(const std::string& s, const std::string& a) override {
    if (fail) return make_error("store locked");
    // Nothing written yet, or another service or account, is a successful read without a value,
    // which differs from the error above.
    if (s != service || a != account || !value) return std::optional<std::string>{};
    return value;
  }
  Status write(const std::string& s, const std::string& a, const std::string& v) override {
    if (fail) return make_error("store locked");
    service = s;
    account = a;
    value = v;
    return {};
  }
  bool fail = false;
  std::string service, account;
  std::optional<std::string> value;
};
}  // namespace

TEST(LinkVault, NamesTheItemAndReportsStoreFailures) {
  MemoryStore store;
  auto empty = link_vault_read(store);
  ASSERT_TRUE(empty);
  // Two layers: the result says whether the store answered, the optional inside it whether an item
  // exists.
  EXPECT_FALSE(empty.value());
  ASSERT_TRUE(link_vault_write(store, "datos"));
  EXPECT_EQ(store.service, "velto-link");
  EXPECT_EQ(store.account, "vault");
  EXPECT_EQ(*link_vault_read(store).value(), "datos");
  store.fail = true;
  EXPECT_EQ(link_vault_read(store).error(), "store locked");
}
