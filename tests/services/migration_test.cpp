/*
 * Checks how data moves from an earlier data folder to the current one when the program starts.
 * Each test builds both paths in a temporary folder of its own, runs the migration with its
 * messages caught in memory, and compares listings of the trees taken before and after. The rules
 * held are that only regular files and folders are copied, that an entry already at the current
 * path stops the copy, and that the earlier folder is never changed. A failed copy has to leave
 * nothing at the current path, or the next start would take it for finished data.
 */
#include "services/data_migration.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using namespace velto;

namespace {

// Only the root is created; `share` and both data folders are just paths until a test makes them,
// so a test can begin with either one absent.
struct Fixture {
  fs::path root, current, earlier;
  Fixture() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/velto-migrate-XXXXXX";
    root = ::mkdtemp(tmpl);
    current = root / "share" / "dev.velto.desktop";
    earlier = root / "share" / "com.velto.app";
  }
  ~Fixture() { fs::remove_all(root); }
};

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

std::string read(const fs::path& p) {
  std::ifstream f(p);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Every entry under `dir` with its kind and, for files, contents.
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> out;
  // The iterator does not enter linked folders by default, so a link to a folder gives one entry
  // and its target's files are not listed twice.
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), dir).string();
    // The status of the entry itself, not of its target: a link is told from what it points to,
    // and a dangling one is still listed.
    auto st = it->symlink_status();
    // Only regular files are opened; opening a pipe to read it would wait for a writer that never
    // comes.
    if (fs::is_symlink(st)) out[rel] = "link";
    else if (fs::is_directory(st)) out[rel] = "dir";
    else if (fs::is_regular_file(st)) out[rel] = "file:" + read(it->path());
    else out[rel] = "other";
  }
  return out;
}

// Runs the migration and answers what it printed.
std::string migrate(const Result<fs::path>& current) {
  char* buf = nullptr;
  size_t len = 0;
  // The stream allocates `buf` and grows it. Pointer and length are sure to be current only after
  // fclose, so the text is taken after it, and the buffer is then ours to free.
  std::FILE* err = open_memstream(&buf, &len);
  migrate_legacy_data_dir(current, err);
  std::fclose(err);
  std::string text(buf, len);
  std::free(buf);
  return text;
}

}  // namespace

TEST(Migration, CopiesRegularFilesAndFoldersAtEveryDepthAndLeavesTheEarlierFolderAsItWas) {
  Fixture f;
  write(f.earlier / "velto.json", "{\"a\":1}");
  write(f.earlier / "skills" / "deep" / "SKILL.md", "# x");
  fs::create_directories(f.earlier / "empty");
  fs::permissions(f.earlier / "velto.json", fs::perms(0640));
  fs::create_symlink("/etc/hostname", f.earlier / "link-to-file");
  fs::create_directory_symlink(f.earlier / "skills", f.earlier / "link-to-folder");
  ASSERT_EQ(::mkfifo((f.earlier / "pipe").c_str(), 0600), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (f.earlier / "sock").c_str());
  // Binding creates the socket's entry in the folder, the last of the kinds that must not be
  // copied.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  auto before = tree(f.earlier);

  // Empty output means that skipping the links, the pipe and the socket is not reported as a
  // failure.
  EXPECT_EQ(migrate(f.current), "");
  EXPECT_EQ(tree(f.current), (std::map<std::string, std::string>{{"velto.json", "file:{\"a\":1}"},
                                                                 {"skills", "dir"},
                                                                 {"skills/deep", "dir"},
                                                                 {"skills/deep/SKILL.md", "file:# x"},
                                                                 {"empty", "dir"}}));
  EXPECT_EQ(fs::status(f.current / "velto.json").permissions(), fs::perms(0640));
  EXPECT_EQ(tree(f.earlier), before);
  ::close(sock);
}

TEST(Migration, NothingHappensWithoutAnEarlierFolderOrWithAnyCurrentEntry) {
  struct Case {
    const char* name;
    void (*prepare)(Fixture&);
    bool current_expected;
  };
  const Case cases[] = {
      {"no earlier folder", [](Fixture&) {}, false},
      {"earlier is a file", [](Fixture& f) { write(f.earlier, "x"); }, false},
      {"current exists empty",
       [](Fixture& f) {
         write(f.earlier / "a", "1");
         fs::create_directories(f.current);
       },
       true},
      {"current is a file",
       [](Fixture& f) {
         write(f.earlier / "a", "1");
         write(f.current, "mine");
       },
       true},
      {"current is a dangling link",
       [](Fixture& f) {
         write(f.earlier / "a", "1");
         fs::create_symlink(f.root / "nowhere", f.current);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.prepare(f);
    std::map<std::string, std::string> before;
    // With no earlier folder `share` does not exist, and listing it would throw; `before` then
    // stays empty and the comparison below is skipped.
    if (fs::exists(f.root / "share")) before = tree(f.root / "share");
    EXPECT_EQ(migrate(f.current), "");
    if (!c.current_expected) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(f.current)));
    }
    if (!before.empty()) {
      EXPECT_EQ(tree(f.root / "share"), before) << "nothing changed";
    }
  }
  EXPECT_EQ(migrate(make_error("no home")), "") << "an unknown data folder is not an error";
}

TEST(Migration, AnEarlierFolderThatIsALinkIsFollowed) {
  Fixture f;
  write(f.root / "real" / "velto.json", "{}");
  // Only the earlier folder itself may be a link: this one inside it is left out of the copy.
  fs::create_symlink(f.root / "real" / "velto.json", f.root / "real" / "inner-link");
  fs::create_directories(f.root / "share");
  fs::create_directory_symlink(f.root / "real", f.earlier);
  EXPECT_EQ(migrate(f.current), "");
  EXPECT_EQ(tree(f.current), (std::map<std::string, std::string>{{"velto.json", "file:{}"}}));
}

TEST(Migration, AFailedCopyIsReportedAndOnlyThePartialCopyIsRemoved) {
  Fixture f;
  write(f.earlier / "a-readable", "ok");
  write(f.earlier / "secret", "no");
  fs::permissions(f.earlier / "secret", fs::perms::none);
  fs::permissions(f.root, fs::perms(0777));
  // Root reads every file, so the copy runs as an unprivileged user.
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  if (uid == 0) {
    passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
    // lchown changes a link itself, not its target. The iterator does not list the folder it
    // starts from, so the root is changed separately.
    for (auto& e : fs::recursive_directory_iterator(f.root)) ASSERT_EQ(::lchown(e.path().c_str(), uid, gid), 0);
    ASSERT_EQ(::chown(f.root.c_str(), uid, gid), 0);
  }
  // Without root `secret` cannot be opened and is listed with empty contents, the same before and
  // after, so the comparison still holds.
  auto before = tree(f.earlier);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // Giving up root cannot be undone, so only a child process does it and the test itself keeps its
  // rights.
  pid_t pid = ::fork();
  if (pid == 0) {
    // The group goes first, because after setuid the process may no longer change it. The child
    // leaves through _exit, which skips the destructor of `f`; otherwise it would delete the
    // folder the parent still checks.
    if (::geteuid() == 0 && (::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(3);
    std::string msg = migrate(f.current) + migrate(f.current);  // the next start tries again
    if (::write(out[1], msg.data(), msg.size()) < 0) ::_exit(4);
    ::_exit(0);
  }
  ::close(out[1]);
  std::string printed;
  char buf[512];
  // read returns 0 only when no write end is open, so the parent had to close its own before this
  // loop.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) printed.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string line = "velto: no se pudieron copiar los datos de " + f.earlier.string() + ": Permission denied\n";
  // Two equal lines show that the second run tried again: a partial copy left in place would have
  // made it stop silently.
  EXPECT_EQ(printed, line + line);
  EXPECT_FALSE(fs::exists(fs::symlink_status(f.current))) << "the partial copy is removed";
  EXPECT_EQ(tree(f.earlier), before);
  EXPECT_TRUE(fs::exists(f.root / "share")) << "folders that existed stay";
}
