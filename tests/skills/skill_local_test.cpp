// Installing, importing and the skill commands on this computer, with a real
// temporary home folder and the real script runner (/bin/sh, tar, base64).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>

#include "commands/dispatcher.hpp"
#include "skill_test_util.hpp"
#include "skills/skills_commands.hpp"
#include "skills/skill_import.hpp"
#include "skills/skill_install.hpp"
#include "skills/skill_store.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::skill_md;
using test::TempDir;
using test::write_file;

// lstat reports on a link itself and not on its target. A missing file gives 0, which fails a
// comparison with 0755 or 0644 instead of stopping the test.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A home folder of its own for each test (the scripts use $HOME).
class LocalSkills : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied into a string because the setenv below may invalidate the pointer that
    // getenv returned.
    if (const char* h = std::getenv("HOME")) saved_home_ = h;
    ::setenv("HOME", home_.path.c_str(), 1);
    skills_ = home_.path / ".velto/skills";
    // The store lies in a temporary folder apart from the home, so a file found in skills_ was put
    // there by a test or an install, never by writing to the store.
    store_ = data_.path / "skills";
  }
  // Later tests in the same process must not inherit this test's temporary home.
  void TearDown() override { ::setenv("HOME", saved_home_.c_str(), 1); }

  TempDir home_, data_;
  fs::path skills_, store_;
  std::string saved_home_;
};

TEST_F(LocalSkills, InstallSendsOnlyWhatChanged) {
  // The store is still empty, so this skill comes from those Velto brings itself. The "/" is the
  // working folder, and nullopt means this computer and not a remote one.
  auto path = install_skill(store_, "/", std::nullopt, "stack-diagram");
  ASSERT_TRUE(path.ok()) << path.error();
  const fs::path dir = skills_ / "stack-diagram";
  EXPECT_EQ(path.value(), dir.string());
  auto files = skill_files(store_, "stack-diagram");
  ASSERT_TRUE(files.ok());
  // skill_files gives what should have been installed, so contents and modes are checked against
  // the source and not against a list kept here.
  for (const auto& f : files.value()) {
    EXPECT_EQ(read_file(dir / f.path), f.content) << f.path;
    EXPECT_EQ(mode_of(dir / f.path), f.executable ? 0755u : 0644u) << f.path;
  }
  // The marker holds a version computed from the skill's files; a later install compares it to
  // decide whether anything has to be sent.
  EXPECT_EQ(read_file(dir / ".velto-version"), skill_version(files.value()));

  // Unchanged: answered by the check, nothing replaced.
  write_file(dir / "sentinel", "still here");
  // The sentinel is no part of the skill. It survives only if the folder is left in place, so it
  // tells "unchanged" from "replaced by the same files".
  auto again = install_skill(store_, "/", std::nullopt, "stack-diagram");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value(), dir.string());
  EXPECT_TRUE(fs::exists(dir / "sentinel"));

  // A stored skill whose content changes is replaced as a whole.
  write_file(store_ / "mine/SKILL.md", skill_md("mine"));
  write_file(store_ / "mine/scripts/go", "#!/bin/sh\n", 0755);
  ASSERT_TRUE(install_skill(store_, "/", std::nullopt, "mine").ok());
  EXPECT_EQ(mode_of(skills_ / "mine/scripts/go"), 0755u);
  // Read now, since the next install replaces the marker along with the folder.
  const std::string v1 = read_file(skills_ / "mine/.velto-version");
  // Here the sentinel has to disappear: new content replaces the folder instead of being written
  // over it.
  write_file(skills_ / "mine/sentinel", "x");
  write_file(store_ / "mine/SKILL.md", skill_md("mine", "metadata: changed\n"));
  ASSERT_TRUE(install_skill(store_, "/", std::nullopt, "mine").ok());
  EXPECT_FALSE(fs::exists(skills_ / "mine/sentinel"));
  EXPECT_NE(read_file(skills_ / "mine/.velto-version"), v1);
  EXPECT_EQ(read_file(skills_ / "mine/SKILL.md"), skill_md("mine", "metadata: changed\n"));
  // No temporary folder is left behind.
  for (const auto& e : fs::directory_iterator(skills_))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(LocalSkills, InstallLeavesAnAgentsUnmarkedFolderAndReportsErrors) {
  write_file(store_ / "shared/SKILL.md", skill_md("shared"));
  // A folder without .velto-version counts as the agent's own, even when the store has a skill of
  // the same name.
  write_file(skills_ / "shared/SKILL.md", "agent's own work");
  auto path = install_skill(store_, "/", std::nullopt, "shared");
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(read_file(skills_ / "shared/SKILL.md"), "agent's own work");
  // No marker is added either, so the folder stays the agent's and an import can still take it.
  EXPECT_FALSE(fs::exists(skills_ / "shared/.velto-version"));

  // The name is checked first, then looked up: "Bad" fails on its capital, while "ghost" is well
  // formed but unknown.
  EXPECT_EQ(install_skill(store_, "/", std::nullopt, "Bad").error(), "nombre de skill no válido: «Bad»");
  EXPECT_EQ(install_skill(store_, "/", std::nullopt, "ghost").error(), "Velto no tiene la skill «ghost».");
  // The skill exists, so what fails here is the working folder, and the system's own text is
  // passed on.
  EXPECT_EQ(install_skill(store_, (home_.path / "missing").string(), std::nullopt, "skill-creator").error(),
            "No such file or directory");
  // A skills folder that is a plain file: the install's own error output.
  fs::remove_all(skills_);
  write_file(skills_, "not a folder");
  auto broken = install_skill(store_, "/", std::nullopt, "skill-creator");
  ASSERT_FALSE(broken.ok());
  // Only a fragment is compared, because the words around it come from the tools that the script
  // runs.
  EXPECT_NE(broken.error().find("File exists"), std::string::npos) << broken.error();
}

TEST_F(LocalSkills, ImportAcceptsAndRejects) {
  write_file(skills_ / "agent-one/SKILL.md", skill_md("agent-one"));
  // Mode 0775 goes in and 0755 is expected in the store: only whether the file is executable is
  // kept, not its exact bits.
  write_file(skills_ / "agent-one/scripts/x.sh", "echo\n", 0775);
  write_file(skills_ / "agent-one/docs/a/b.md", "deep");
  // Its SKILL.md agrees with the folder name, so the capital letter alone is the reason for
  // refusal.
  write_file(skills_ / "Upper/SKILL.md", skill_md("Upper"));
  write_file(skills_ / "skill-creator/SKILL.md", skill_md("skill-creator"));
  write_file(skills_ / "linky/SKILL.md", skill_md("linky"));
  // One link anywhere inside refuses the whole skill; it is neither followed nor left out.
  fs::create_symlink("/etc/passwd", skills_ / "linky/passwd");
  write_file(skills_ / "wrongname/SKILL.md", skill_md("other"));
  write_file(skills_ / "nofm/SKILL.md", "just text\n");
  write_file(skills_ / "bigone/SKILL.md", skill_md("bigone"));
  // The blob alone is one byte over 5 MiB: 5 * 1024 * 1024 = 5242880.
  write_file(skills_ / "bigone/blob", std::string(5242881, 'b'));
  write_file(skills_ / "marked/SKILL.md", skill_md("marked"));
  // This value was not computed from the files, yet the marker's presence is enough for the import
  // to pass the folder over.
  write_file(skills_ / "marked/.velto-version", "0000000000000000");
  write_file(skills_ / "nomd/readme", "x");
  // The alias, the marked folder and the one without SKILL.md appear in neither list: they are
  // passed over without a reason given.
  fs::create_directory_symlink(skills_ / "agent-one", skills_ / "alias");
  // A previous store copy of a name whose new copy is refused stays as it was.
  write_file(store_ / "wrongname/SKILL.md", skill_md("wrongname"));

  auto r = import_skills(store_, "/", std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->imported, std::vector<std::string>{"agent-one"});
  // A map makes the comparison independent of the order in which the folders were listed. It would
  // also hide a name reported twice, which the size check after it catches.
  std::map<std::string, std::string> rejected(r->rejected.begin(), r->rejected.end());
  EXPECT_EQ(rejected, (std::map<std::string, std::string>{
                          {"Upper", "el nombre solo puede tener minúsculas, números y guiones"},
                          {"skill-creator", "ya hay una skill de Velto con ese nombre"},
                          {"linky", "tiene enlaces o archivos especiales"},
                          {"wrongname", "su SKILL.md no empieza con un frontmatter con `name: wrongname`"},
                          {"nofm", "su SKILL.md no empieza con un frontmatter con `name: nofm`"},
                          {"bigone", "es demasiado grande"},
                      }));
  EXPECT_EQ(r->rejected.size(), rejected.size());

  EXPECT_EQ(read_file(store_ / "agent-one/docs/a/b.md"), "deep");
  EXPECT_EQ(mode_of(store_ / "agent-one/scripts/x.sh"), 0755u);
  // The marker belongs to the installed folder; the store's copy does not carry one.
  EXPECT_FALSE(fs::exists(store_ / "agent-one/.velto-version"));
  EXPECT_EQ(read_file(store_ / "wrongname/SKILL.md"), skill_md("wrongname"));
  for (const char* gone : {"linky", "bigone", "Upper", "alias"}) EXPECT_FALSE(fs::exists(store_ / gone)) << gone;
  for (const auto& e : fs::directory_iterator(store_))
    EXPECT_NE(e.path().filename().string()[0], '.') << "temporary left: " << e.path();
  auto files = skill_files(store_, "agent-one");
  ASSERT_TRUE(files.ok());
  // The import marks the agent's folder with the version of the store's new copy, as an install
  // would have done.
  EXPECT_EQ(read_file(skills_ / "agent-one/.velto-version"), skill_version(files.value()));

  // Marked now: not listed again, and an install finds it in place.
  auto again = import_skills(store_, "/", std::nullopt);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->imported.empty());
  // Refused folders get no marker, so they are reported again on every run.
  EXPECT_EQ(again->rejected.size(), rejected.size());
  write_file(skills_ / "agent-one/sentinel", "x");
  ASSERT_TRUE(install_skill(store_, "/", std::nullopt, "agent-one").ok());
  // The install compares markers, not files, so an extra file in a marked folder does not cause a
  // replacement.
  EXPECT_TRUE(fs::exists(skills_ / "agent-one/sentinel"));

  // A changed skill whose marker an agent deleted is taken again, whole.
  fs::remove(skills_ / "agent-one/.velto-version");
  fs::remove(skills_ / "agent-one/docs/a/b.md");
  auto third = import_skills(store_, "/", std::nullopt);
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(third->imported, std::vector<std::string>{"agent-one"});
  // The deleted file is gone from the store and the added sentinel is there: the new copy replaces
  // the old one instead of being merged into it.
  EXPECT_FALSE(fs::exists(store_ / "agent-one/docs/a/b.md"));
  EXPECT_TRUE(fs::exists(store_ / "agent-one/sentinel"));
}

TEST_F(LocalSkills, ImportWithNothingNewAndConcurrentRuns) {
  // No skill has been written to this home yet, and that is an empty result, not an error.
  auto empty = import_skills(store_, "/", std::nullopt);
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(dump(import_result_json(empty.value())), R"({"imported":[],"rejected":[]})");

  // Each skill is filled with its own letter, "a" for s0 up to "d" for s3, so bytes from another
  // skill or a cut file would show in the comparison.
  for (int i = 0; i < 4; ++i) {
    std::string n = "s" + std::to_string(i);
    write_file(skills_ / n / "SKILL.md", skill_md(n));
    write_file(skills_ / n / "data", std::string(200000, 'a' + i));
  }
  // Two imports at once never mix their contents; each skill lands whole.
  auto a = std::async(std::launch::async, [&] { return import_skills(store_, "/", std::nullopt); });
  auto b = std::async(std::launch::async, [&] { return import_skills(store_, "/", std::nullopt); });
  // Which of the two runs reports a skill as imported depends on timing, so only their success and
  // the stored files are checked.
  auto ra = a.get(), rb = b.get();
  ASSERT_TRUE(ra.ok()) << ra.error();
  ASSERT_TRUE(rb.ok()) << rb.error();
  for (int i = 0; i < 4; ++i) {
    std::string n = "s" + std::to_string(i);
    EXPECT_EQ(read_file(store_ / n / "data"), std::string(200000, 'a' + i)) << n;
    EXPECT_EQ(read_file(store_ / n / "SKILL.md"), skill_md(n)) << n;
  }
}

// The commands through the dispatcher, with a data folder of the test's own.
class TestHost : public AppHost {
 public:
  // nullopt stands for a computer where no data folder can be found.
  explicit TestHost(std::optional<fs::path> data) : data_(std::move(data)) {}
  ChannelPtr channel(std::uint32_t) override { return nullptr; }
  void emit(const std::string&, const json&) override {}
  Result<fs::path> data_folder() override {
    if (!data_) return make_error("No se encontró la carpeta personal del usuario");
    return *data_;
  }

 private:
  std::optional<fs::path> data_;
};

// Waits on a future because a command may answer from another thread. The promise lives on this
// stack, which holds because f.get() does not return before the answer is set. set_value works
// only once, so a command must answer exactly once.
Answer call(Dispatcher& d, AppHost& host, const std::string& name, json args) {
  std::promise<Answer> p;
  auto f = p.get_future();
  CallPayload payload;
  payload.value = std::move(args);
  EXPECT_TRUE(d.dispatch(name, payload, host, [&p](Answer a) { p.set_value(std::move(a)); }));
  return f.get();
}

TEST_F(LocalSkills, Commands) {
  Dispatcher d;
  register_skills_commands(d);
  TestHost host(data_.path);
  write_file(store_ / "mine/SKILL.md", skill_md("mine"));

  Answer cat = call(d, host, "skills_catalog", json::object());
  ASSERT_TRUE(cat.ok);
  auto list = json::parse(cat.json);
  ASSERT_EQ(list.size(), 3u);
  // The expected start is 22 characters long, which is why substr takes that many.
  EXPECT_EQ(cat.json.substr(0, 22), R"([{"id":"skill-creator")");
  // Parsing and dumping again sorts the keys by name, so this checks the values; the search in the
  // raw text below checks the order in which the page receives them.
  EXPECT_EQ(dump(list[2]), R"({"builtin":false,"description":"Does mine.","hidden":false,"id":"mine"})");
  EXPECT_NE(cat.json.find(R"({"id":"mine","description":"Does mine.","builtin":false,"hidden":false})"),
            std::string::npos);

  Answer inst = call(d, host, "skill_install", {{"cwd", "/"}, {"remote", nullptr}, {"id", "mine"}});
  ASSERT_TRUE(inst.ok) << inst.json;
  // The answer is the installed path as a JSON string, quotes included.
  EXPECT_EQ(inst.json, json_string((skills_ / "mine").string()));
  Answer bad = call(d, host, "skill_install", {{"cwd", "/"}, {"id", "No"}});
  EXPECT_FALSE(bad.ok);
  // The command puts its own opening words before the error that install_skill returned.
  EXPECT_EQ(bad.json, "No se pudo preparar la skill: nombre de skill no válido: «No»");
  // Arguments are read in order: cwd before id.
  Answer noargs = call(d, host, "skill_install", json::object());
  EXPECT_FALSE(noargs.ok);
  // Both cwd and id are missing, and the error names the one read first.
  EXPECT_NE(noargs.json.find("`cwd`"), std::string::npos) << noargs.json;
  Answer badremote = call(d, host, "skills_import", {{"cwd", "/"}, {"remote", 5}});
  EXPECT_FALSE(badremote.ok);
  EXPECT_NE(badremote.json.find("`remote`"), std::string::npos) << badremote.json;

  Answer imp = call(d, host, "skills_import", {{"cwd", "/"}});
  ASSERT_TRUE(imp.ok) << imp.json;
  // "mine" is in the home folder by now, but the install above marked it, so there is nothing to
  // import.
  EXPECT_EQ(imp.json, R"({"imported":[],"rejected":[]})");

  Answer del = call(d, host, "skill_delete", {{"id", "mine"}});
  ASSERT_TRUE(del.ok) << del.json;
  EXPECT_EQ(del.json, "null");
  EXPECT_FALSE(fs::exists(store_ / "mine"));
  // A second delete is an error with the system's text, not a silent success.
  EXPECT_EQ(call(d, host, "skill_delete", {{"id", "mine"}}).json, "No such file or directory");
  EXPECT_EQ(call(d, host, "skill_delete", {{"id", "stack-diagram"}}).json, "Esa skill no se puede borrar.");

  // Without a data folder every command fails with the shell's text; a
  // refused id is still refused first.
  TestHost homeless(std::nullopt);
  EXPECT_EQ(call(d, homeless, "skills_catalog", json::object()).json, "No se encontró la carpeta personal del usuario");
  EXPECT_EQ(call(d, homeless, "skill_delete", {{"id", "x"}}).json, "No se encontró la carpeta personal del usuario");
  // "x" above is a valid id and fails on the missing data folder; "-x" is refused before that
  // folder is asked for.
  EXPECT_EQ(call(d, homeless, "skill_delete", {{"id", "-x"}}).json, "Esa skill no se puede borrar.");
  // The text lacks the "No se pudo preparar la skill" opening, so the data folder is looked up
  // before the install itself begins.
  EXPECT_EQ(call(d, homeless, "skill_install", {{"cwd", "/"}, {"id", "x"}}).json,
            "No se encontró la carpeta personal del usuario");
}

}  // namespace
}  // namespace velto
