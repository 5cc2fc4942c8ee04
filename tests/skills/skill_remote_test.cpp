// Installing and importing skills over ssh: the real sshd fixture on
// 127.0.0.1 with real tar and base64 on the target, the harness run as the
// client account, and the recording Windows stand-in for the PowerShell side.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "../fixtures/harness_session.hpp"
#include "../fixtures/sshd_fixture.hpp"
#include "skill_test_util.hpp"
#include "skills/skill_scripts.hpp"
#include "skills/skill_store.hpp"
#include "skills/skill_tar.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::skill_md;
using test::TempDir;
using test::write_file;
using velto::testing::HarnessSession;
using velto::testing::SshdFixture;

// Hands a tree that the test wrote itself to another account. The iterator never yields root, so
// root gets its own call, and lchown changes a link itself instead of what it points to. A failed
// ASSERT returns from this function only; the calling test carries on after it.
void chown_tree(const fs::path& root, const std::string& user) {
  passwd* pw = ::getpwnam(user.c_str());
  ASSERT_NE(pw, nullptr) << user;
  ASSERT_EQ(::lchown(root.c_str(), pw->pw_uid, pw->pw_gid), 0);
  for (const auto& e : fs::recursive_directory_iterator(root))
    ASSERT_EQ(::lchown(e.path().c_str(), pw->pw_uid, pw->pw_gid), 0) << e.path();
}

// Members are destroyed in reverse order of declaration, so harness_ goes first, then sshd_, and
// the data folder last. Keep that order when adding members, or the harness could outlive the
// server or the folder it works with.
class RemoteSkills : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    sshd_ = SshdFixture::start(&why);
    // GTEST_SKIP returns from SetUp and the test body is not run, so harness_ may stay null here
    // without any test using it.
    if (!sshd_) GTEST_SKIP() << why;
    ::chmod(data_.path.c_str(), 0755);
    ::chown(data_.path.c_str(), sshd_->client_uid(), static_cast<gid_t>(-1));
    // The harness runs as the client account, which is why the data folder was made its property
    // just above; the group argument of -1 leaves the group as it was. XDG_DATA_HOME keeps the
    // store inside the temporary folder and out of the account's real data.
    harness_ = std::make_unique<HarnessSession>(sshd_->as_client(
        {VELTO_BINARY_DIR "/src/app/velto-harness"}, {"XDG_DATA_HOME=" + data_.path.string()}));
  }

  nlohmann::json remote(const std::string& account) const {
    return {{"target", sshd_->target(account)}, {"port", sshd_->port()}};
  }
  // Sends one request and waits up to 120 seconds. Each request takes a fresh id, the first being
  // 1. When no answer comes, the caller gets an object with "err", so tests can treat silence like
  // any other error reply.
  nlohmann::json call(const std::string& cmd, const nlohmann::json& args) {
    auto r = harness_->call(++id_, cmd, args, std::chrono::seconds(120));
    return r ? *r : nlohmann::json{{"err", "no answer"}};
  }
  // The store as seen from the test process, below the same XDG_DATA_HOME that SetUp gave the
  // harness. Tests use it to read directly what the harness wrote.
  fs::path store() const { return data_.path / "dev.velto.desktop/skills"; }

  TempDir data_;
  std::unique_ptr<SshdFixture> sshd_;
  std::unique_ptr<HarnessSession> harness_;
  int id_ = 0;
};

TEST_F(RemoteSkills, InstallAndImportOnPosixTargets) {
  // Both rounds share one store but have separate homes on the target. That is why the imported
  // skill's name contains the account: the second round must not meet a skill already stored by
  // the first.
  for (const std::string account : {"key", "dash"}) {
    SCOPED_TRACE(account);
    const fs::path skills = fs::path(sshd_->home(account)) / ".velto/skills";
    auto r = call("skill_install", {{"cwd", "~"}, {"remote", remote(account)}, {"id", "stack-diagram"}});
    // value() yields null when "ok" is absent, so an error reply fails the comparison and is
    // printed instead of throwing.
    ASSERT_EQ(r.value("ok", nlohmann::json()), (skills / "stack-diagram").string()) << r.dump();
    auto files = skill_files(store(), "stack-diagram");
    ASSERT_TRUE(files.ok());
    for (const auto& f : files.value()) EXPECT_EQ(read_file(skills / "stack-diagram" / f.path), f.content) << f.path;
    struct stat st {};
    ASSERT_EQ(::stat((skills / "stack-diagram/scripts/render_png.py").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // The marker holds the hash of the files just installed. It is computed here from the same
    // list, so any difference between what was sent and what was hashed shows up.
    EXPECT_EQ(read_file(skills / "stack-diagram/.velto-version"), skill_version(files.value()));

    // Installed already: the check answers, nothing is sent.
    write_file(skills / "stack-diagram/sentinel", "x");
    r = call("skill_install", {{"cwd", "~"}, {"remote", remote(account)}, {"id", "stack-diagram"}});
    ASSERT_EQ(r.value("ok", nlohmann::json()), (skills / "stack-diagram").string()) << r.dump();
    // The sentinel is not one of the skill's files, so it survives only if the folder was not
    // replaced by a new copy.
    EXPECT_TRUE(fs::exists(skills / "stack-diagram/sentinel"));

    // An agent's skill on the target comes back into the store, marked there.
    const std::string name = "remote-" + account;
    write_file(skills / name / "SKILL.md", skill_md(name));
    write_file(skills / name / "scripts/run.sh", "#!/bin/sh\necho hi\n", 0755);
    write_file(skills / "Bad_Name/SKILL.md", skill_md("Bad_Name"));
    // The files above belong to the test's own user. The login account must own them before the
    // import, since a marker has to be written into the skill's folder on the target.
    chown_tree(skills, "velto-test-" + account);
    r = call("skills_import", {{"cwd", "~"}, {"remote", remote(account)}});
    ASSERT_TRUE(r.contains("ok")) << r.dump();
    // stack-diagram sits in the same folder, already marked, and must appear in neither list.
    EXPECT_EQ(r["ok"]["imported"], nlohmann::json::array({name}));
    EXPECT_EQ(r["ok"]["rejected"],
              nlohmann::json::parse(R"([["Bad_Name","el nombre solo puede tener minúsculas, números y guiones"]])"));
    EXPECT_EQ(read_file(store() / name / "scripts/run.sh"), "#!/bin/sh\necho hi\n");
    auto imported = skill_files(store(), name);
    ASSERT_TRUE(imported.ok());
    // The target's marker is the hash of the store's copy, which ties the two together.
    EXPECT_EQ(read_file(skills / name / ".velto-version"), skill_version(imported.value()));
    // Bad_Name would still be a folder with a refused name, so it goes first. What remains is
    // marked, and the second import must come back with two empty lists.
    fs::remove_all(skills / "Bad_Name");
    r = call("skills_import", {{"cwd", "~"}, {"remote", remote(account)}});
    EXPECT_EQ(r.value("ok", nlohmann::json()).dump(), R"({"imported":[],"rejected":[]})");
  }
}

TEST_F(RemoteSkills, UnreachableMachine) {
  // Same host and account as a working call; only the port differs, so the failure comes from the
  // connection.
  nlohmann::json nowhere = {{"target", sshd_->target("key")}, {"port", 1}};
  auto r = call("skill_install", {{"cwd", "~"}, {"remote", nowhere}, {"id", "skill-creator"}});
  ASSERT_TRUE(r.contains("err")) << r.dump();
  const std::string err = r["err"];
  // rfind with position 0 looks at the start only, so a result of 0 means the text begins with
  // this prefix.
  EXPECT_EQ(err.rfind("No se pudo preparar la skill: ", 0), 0u) << err;
  EXPECT_NE(err.find("refused"), std::string::npos) << err;
  r = call("skills_import", {{"cwd", "~"}, {"remote", nowhere}});
  ASSERT_TRUE(r.contains("err")) << r.dump();
  EXPECT_NE(r["err"].get<std::string>().find("refused"), std::string::npos);
  // Neither failed call may leave even an empty store folder behind.
  EXPECT_FALSE(fs::exists(store()));
}

// The Windows side: the scripts sent (decoded from what the stand-in
// recorded) and how the answers are read.
class WindowsSkills : public RemoteSkills {
 protected:
  void reply(const std::string& out, const std::string& err = "") {
    write_file(fs::path(sshd_->win_reply()) / "stdout", out);
    write_file(fs::path(sshd_->win_reply()) / "stderr", err);
  }
  // The run ids the stand-in recorded, in order.
  std::vector<std::string> runs() const {
    std::vector<std::string> out;
    std::string idx = read_file(fs::path(sshd_->win_records()) / "index"), line;
    for (char c : idx) {
      // An id counts only once its newline is there; a last line without one is dropped.
      if (c == '\n') {
        out.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return out;
  }
  int count() const { return static_cast<int>(runs().size()); }
  // The script and the input of the n-th recorded run (1-based).
  std::string script(int n) const {
    // The index is read anew on each call. at() throws for a run that was not recorded, so check
    // count() before asking for run n - 1.
    return read_file(fs::path(sshd_->win_records()) / ("script-" + runs().at(n - 1) + ".ps1"));
  }
  std::string input(int n) const {
    return read_file(fs::path(sshd_->win_records()) / ("stdin-" + runs().at(n - 1) + ".bin"));
  }
};

TEST_F(WindowsSkills, InstallScriptsAndAnswers) {
  auto files = skill_files(store(), "skill-creator");
  ASSERT_TRUE(files.ok());
  const std::string version = skill_version(files.value());
  const nlohmann::json args = {{"cwd", "~"}, {"remote", remote("win")}, {"id", "skill-creator"}};

  // Both runs get "missing": for the check it means the skill must be sent, and for the install it
  // means no "ok" line came. With stderr empty, the fixed fallback text is reported.
  reply("missing\r\n");
  auto r = call("skill_install", args);
  EXPECT_EQ(r.value("err", ""), "No se pudo preparar la skill: no se pudo copiar") << r.dump();
  int n = count();
  ASSERT_GE(n, 2);
  // Counting from the end picks the check and the install even if other runs were recorded before
  // them.
  EXPECT_EQ(script(n - 1), skill_install_script(true, "skill-creator", version, false));
  EXPECT_EQ(script(n), skill_install_script(true, "skill-creator", version, true));
  auto archive = build_transfer_archive(files.value());
  ASSERT_TRUE(archive.ok());
  // The input must match byte for byte, which works because the archive depends only on the files:
  // its time fields are zero.
  EXPECT_EQ(input(n), archive.value());

  // Text on stderr now takes the place of the fallback, with its line ending trimmed.
  reply("missing\r\n", "tar no pudo descomprimir la skill\r\n");
  r = call("skill_install", args);
  EXPECT_EQ(r.value("err", ""), "No se pudo preparar la skill: tar no pudo descomprimir la skill") << r.dump();

  // The banner line must be passed over and the path taken without its trailing carriage return.
  reply("Windows banner\r\nok C:/Users/v/.velto/skills/skill-creator\r\n");
  const int before = count();
  r = call("skill_install", args);
  EXPECT_EQ(r.value("ok", ""), "C:/Users/v/.velto/skills/skill-creator") << r.dump();
  EXPECT_EQ(count(), before + 1);  // the check only
}

TEST_F(WindowsSkills, ImportScripts) {
  // Every run gets the same reply: the listing names "abc", whose fetch then
  // answers text that is no archive.
  reply("new abc\r\nnew Up\r\nother line\r\n");
  auto r = call("skills_import", {{"cwd", "~"}, {"remote", remote("win")}});
  ASSERT_TRUE(r.contains("ok")) << r.dump();
  EXPECT_EQ(r["ok"]["imported"], nlohmann::json::array());
  // "new abc" and "new Up" give one entry each; "other line" lacks the "new " start and gives
  // none.
  ASSERT_EQ(r["ok"]["rejected"].size(), 2u) << r.dump();
  EXPECT_EQ(r["ok"]["rejected"][0][0], "abc");
  EXPECT_EQ(r["ok"]["rejected"][1][1], "el nombre solo puede tener minúsculas, números y guiones");
  const int n = count();
  // The last two runs are the listing and the fetch of abc. So Up was refused by its name without
  // a fetch, and the failed abc was not marked on the target.
  EXPECT_EQ(script(n - 1), skill_list_script(true));
  EXPECT_EQ(script(n), skill_fetch_script(true, "abc"));
  EXPECT_FALSE(fs::exists(store() / "abc"));
}

}  // namespace
}  // namespace velto
