/*
 * Checks facts read from the machine (login shell, trimmed program output, host name) and the link
 * vault on top of a credential store. The host tests change SHELL and PATH for the whole process,
 * so they depend on the order of their steps. The vault test swaps in a store held in memory,
 * which lets it see the names used and make the store fail on demand.
 */
#include "host/host_facts.hpp"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "link_vault/link_vault.hpp"

using namespace velto;

TEST(HostFacts, DefaultShellFollowsShellVariable) {
  ::setenv("SHELL", "/usr/bin/fish", 1);
  EXPECT_EQ(default_shell(), "/usr/bin/fish");
  ::setenv("SHELL", "", 1);
  // A variable that is set but empty is returned as it is; only an unset one leads to the
  // fallback.
  EXPECT_EQ(default_shell(), "");
  ::unsetenv("SHELL");
  // Repeats the expected fallback: the shell of the user's passwd entry, or /bin/sh when there is
  // no entry or its shell is empty.
  passwd* pw = ::getpwuid(::getuid());
  std::string expected = pw && pw->pw_shell && *pw->pw_shell ? pw->pw_shell : "/bin/sh";
  EXPECT_EQ(default_shell(), expected);
}

TEST(HostFacts, RunProgramTrimmedKeepsOnlyTrimmedStdout) {
  EXPECT_EQ(run_program_trimmed("sh", {"-c", "printf '  name \\n'"}), "name");
  EXPECT_EQ(run_program_trimmed("sh", {"-c", "echo only-err >&2; exit 1"}), std::nullopt);
  // A failing exit code does not discard the output. The call above gives nothing because its
  // stdout is empty, not because of exit 1.
  EXPECT_EQ(run_program_trimmed("sh", {"-c", "echo partial; exit 1"}), "partial");
  EXPECT_EQ(run_program_trimmed("no-such-program-here", {}), std::nullopt);
  EXPECT_EQ(run_program_trimmed("sleep", {"10"}, std::chrono::milliseconds(100)), std::nullopt);
}

TEST(HostFacts, LocalHostnameFallsBackThroughProbes) {
  char buf[256] = {};
  ::gethostname(buf, sizeof buf - 1);
  std::string name = local_hostname();
  EXPECT_FALSE(name.empty());
  // With no probe on PATH the fixed text answers.
  std::string saved = ::getenv("PATH") ? ::getenv("PATH") : "";
  ::setenv("PATH", "/nonexistent", 1);
  // PATH was copied to a string first, as setenv may invalidate what getenv returned.
  EXPECT_EQ(local_hostname(), "Este equipo");
  ::setenv("PATH", saved.c_str(), 1);
}

namespace {
// A store that keeps one item in memory, to check the vault's own logic.
class MemoryStore : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(const std::string& s, const std::string& a) override {
    if (fail) return make_error("store locked");
    // Another service or account reads as absent, not as an error, so a mismatch between the
    // vault's read and write names would show up as a lost item.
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
  // Two levels: the result says that the store answered, the optional inside it that nothing is
  // stored yet.
  EXPECT_FALSE(empty.value());
  ASSERT_TRUE(link_vault_write(store, "datos"));
  EXPECT_EQ(store.service, "velto-link");
  EXPECT_EQ(store.account, "vault");
  EXPECT_EQ(*link_vault_read(store).value(), "datos");
  store.fail = true;
  EXPECT_EQ(link_vault_read(store).error(), "store locked");
}
