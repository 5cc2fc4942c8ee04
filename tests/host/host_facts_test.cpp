/*
 * Checks three lookups about the machine against the real process environment: the default shell,
 * the output of a child program and the host name. The tests change SHELL and PATH for the whole
 * process, so whatever they leave set or unset is seen by later tests in the same binary.
 */
#include "host/host_facts.hpp"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace velto;

TEST(HostFacts, DefaultShellFollowsShellVariable) {
  ::setenv("SHELL", "/usr/bin/fish", 1);
  EXPECT_EQ(default_shell(), "/usr/bin/fish");
  ::setenv("SHELL", "", 1);
  // An empty SHELL still counts as set and comes back as it is. Just an unset one leads to the
  // password entry and then to /bin/sh.
  EXPECT_EQ(default_shell(), "");
  ::unsetenv("SHELL");
  passwd* pw = ::getpwuid(::getuid());
  std::string expected = pw && pw->pw_shell && *pw->pw_shell ? pw->pw_shell : "/bin/sh";
  EXPECT_EQ(default_shell(), expected);
}

TEST(HostFacts, RunProgramTrimmedKeepsOnlyTrimmedStdout) {
  EXPECT_EQ(run_program_trimmed("sh", {"-c", "printf '  name \\n'"}), "name");
  EXPECT_EQ(run_program_trimmed("sh", {"-c", "echo only-err >&2; exit 1"}), std::nullopt);
  // Output survives a non-zero exit, so the nullopt in the case above comes from its empty stdout
  // and not from exit code 1.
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
  // EXPECT rather than ASSERT matters here: a mismatch must not leave the test before PATH is put
  // back.
  EXPECT_EQ(local_hostname(), "Este equipo");
  ::setenv("PATH", saved.c_str(), 1);
}
