// The name rule, SKILL.md front matter, the catalog, deletion and file lists.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "skill_test_util.hpp"
#include "skills/builtin_skills.hpp"
#include "skills/skill_front_matter.hpp"
#include "skills/skill_name.hpp"
#include "skills/skill_store.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

TEST(SkillName, Rule) {
  struct Case {
    std::string id;
    bool ok;
  };
  // An id has 1 to 64 characters from a-z, 0-9 and the hyphen, and does not start with a hyphen.
  // The pair of 64 and 65 letters pins the limit. With dots and slashes refused, an id is always a
  // single folder name.
  const Case cases[] = {
      {"a", true},          {"stack-diagram", true},   {"x1-2", true},        {std::string(64, 'a'), true},
      {"", false},          {"-x", false},             {"Foo", false},        {"a_b", false},
      {"a.b", false},       {"a/b", false},            {"..", false},         {std::string(65, 'a'), false},
      {"caf\xc3\xa9", false}, {"a b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_skill_id(c.id), c.ok) << c.id;
}

TEST(SkillFrontMatter, Parsing) {
  struct Case {
    const char* what;
    std::string text;
    bool parses;
    std::string description;
    bool hidden;
  };
  // The name must equal the expected id. Only a matching pair of double quotes is removed, so 'x'
  // keeps its quotes and name: 's' is refused. Keys are case-sensitive and must start at the first
  // column. Any metadata value containing "hidden" sets the flag, "not-hidden" included. A missing
  // closing line is accepted, a missing opening line is not.
  const Case cases[] = {
      {"plain", "---\nname: s\ndescription: Does s\n---\nbody", true, "Does s", false},
      {"crlf and spaces", "  ---  \r\nname:   s  \r\ndescription:  x y \r\n---\r\n", true, "x y", false},
      {"quoted with colon", "---\nname: s\ndescription: \"a: b\"\n---\n", true, "a: b", false},
      {"only opening quote", "---\nname: s\ndescription: \"a b\n---\n", true, "\"a b", false},
      {"single quotes kept", "---\nname: s\ndescription: 'x'\n---\n", true, "'x'", false},
      {"no closing line", "---\nname: s\ndescription: d", true, "d", false},
      {"no description", "---\nname: s\n---\n", true, "", false},
      {"later key wins", "---\nname: s\ndescription: a\ndescription: b\n---\n", true, "b", false},
      {"metadata hidden", "---\nname: s\nmetadata: hidden\n---\n", true, "", true},
      {"metadata not-hidden", "---\nname: s\nmetadata: not-hidden\n---\n", true, "", true},
      {"metadata braces", "---\nname: s\nmetadata: {hidden: true}\n---\n", true, "", true},
      {"Metadata key", "---\nname: s\nMetadata: hidden\n---\n", true, "", false},
      {"indented key skipped", "---\nname: s\n  description: x\n---\n", true, "", false},
      {"list item skipped", "---\nname: s\ntags:\n - description: x\n---\n", true, "", false},
      {"after closing ignored", "---\nname: s\n---\ndescription: x\n", true, "", false},
      {"invalid utf8 replaced", "---\nname: s\ndescription: a\xff\n---\n", true, "a\xef\xbf\xbd", false},
      {"no opening line", "name: s\ndescription: x\n", false, "", false},
      {"name single-quoted", "---\nname: 's'\n---\n", false, "", false},
      {"other name", "---\nname: t\n---\n", false, "", false},
      {"name after closing", "---\n---\nname: s\n", false, "", false},
      {"empty", "", false, "", false},
  };
  for (const auto& c : cases) {
    // The last argument is handed through as the builtin flag, which the loop checks at its end.
    auto info = parse_skill_front_matter("s", c.text, false);
    ASSERT_EQ(info.has_value(), c.parses) << c.what;
    // For a refused text the ASSERT above has already confirmed the result, and there is nothing
    // to dereference.
    if (!info) continue;
    EXPECT_EQ(info->id, "s") << c.what;
    EXPECT_EQ(info->description, c.description) << c.what;
    EXPECT_EQ(info->hidden, c.hidden) << c.what;
    EXPECT_FALSE(info->builtin);
  }
}

TEST(SkillCatalog, BuiltinsFirstThenStoreSortedAndFiltered) {
  TempDir t;
  // Without a store folder: the two built-ins alone.
  auto only = skills_catalog(t.path / "skills");
  // ASSERT, since the lines below index both entries.
  ASSERT_EQ(only.size(), 2u);
  // The first 45 characters reach up to and including "Creates ", which also fixes the key order,
  // id before description.
  EXPECT_EQ(dump(skill_info_json(only[0])).substr(0, 45), R"({"id":"skill-creator","description":"Creates )");
  EXPECT_TRUE(only[0].builtin);
  EXPECT_TRUE(only[0].hidden);
  EXPECT_EQ(only[1].id, "stack-diagram");
  EXPECT_FALSE(only[1].hidden);
  EXPECT_FALSE(only[1].description.empty());

  fs::path store = t.path / "skills";
  write_file(store / "zeta/SKILL.md", test::skill_md("zeta"));
  write_file(store / "alpha/SKILL.md", test::skill_md("alpha", "metadata: hidden\n"));
  write_file(store / "alpha-2/SKILL.md", test::skill_md("alpha-2"));
  // The front matter of each of these names its own folder correctly, so only the id rule can keep
  // them out.
  for (const char* bad : {"Foo", "-x", "a_b"}) write_file(store / bad / "SKILL.md", test::skill_md(bad));
  write_file(store / std::string(65, 'a') / "SKILL.md", test::skill_md(std::string(65, 'a')));
  write_file(store / "notes.txt", "plain file");
  // A store folder with a built-in's name must not give a second entry.
  write_file(store / "skill-creator/SKILL.md", test::skill_md("skill-creator"));
  // The next entries fail one condition each: no opening line, a quoted name, a name other than
  // the folder's. "open" is the exception, since a missing closing line is allowed.
  write_file(store / "nofm/SKILL.md", "name: nofm\n");
  write_file(store / "quoted/SKILL.md", "---\nname: 'quoted'\n---\n");
  write_file(store / "other/SKILL.md", test::skill_md("different"));
  write_file(store / "open/SKILL.md", "---\nname: open\n");
  fs::create_directories(store / "empty");
  // Here SKILL.md exists but is a folder, so a test for mere existence would not be enough.
  fs::create_directories(store / "dirmd/SKILL.md");

  auto list = skills_catalog(store);
  std::vector<std::string> ids;
  for (const auto& s : list) ids.push_back(s.id);
  // Four of the store's folders are left, sorted by id, after the two built-ins. "alpha" precedes
  // "alpha-2" as its prefix.
  EXPECT_EQ(ids, (std::vector<std::string>{"skill-creator", "stack-diagram", "alpha", "alpha-2", "open", "zeta"}));
  // Hidden skills stay in the catalog with their flag set; leaving them out is up to whoever shows
  // the list.
  EXPECT_TRUE(list[2].hidden);
  EXPECT_FALSE(list[2].builtin);
  EXPECT_EQ(list[5].description, "Does zeta.");
  EXPECT_EQ(dump(skill_info_json(list[5])), R"({"id":"zeta","description":"Does zeta.","builtin":false,"hidden":false})");

  // A store path that is a file lists the built-ins only.
  write_file(t.path / "file", "x");
  EXPECT_EQ(skills_catalog(t.path / "file").size(), 2u);
}

TEST(SkillDelete, RefusalsAndRemoval) {
  TempDir t;
  fs::path store = t.path / "skills";
  write_file(store / "mine/SKILL.md", test::skill_md("mine"));
  write_file(store / "mine/scripts/x.sh", "echo", 0755);
  write_file(store / "skill-creator/SKILL.md", "x");
  // Built-ins and invalid ids get the same refusal. The id is joined to the store path, so an
  // empty one would mean the store itself and ".." its parent: the check has to come before
  // anything is removed.
  for (const std::string& id : std::vector<std::string>{"stack-diagram", "skill-creator", "", "a/b", "..", "../skills", "-x", "Foo",
                         std::string(65, 'a')}) {
    Status s = skill_delete(store, id);
    EXPECT_FALSE(s.ok()) << id;
    EXPECT_EQ(s.error(), "Esa skill no se puede borrar.") << id;
  }
  // The refusal holds although a folder of that name is really in the store.
  EXPECT_TRUE(fs::exists(store / "skill-creator/SKILL.md"));
  // "ghost" passes the id rule, so the error is the system's own text and not the refusal.
  Status missing = skill_delete(store, "ghost");
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_TRUE(skill_delete(store, "mine").ok());
  EXPECT_FALSE(fs::exists(store / "mine"));
}

TEST(SkillFiles, BuiltinTableOrderAndFlags) {
  TempDir t;
  // A store folder of a built-in name never shadows the built-in.
  write_file(t.path / "skills/stack-diagram/SKILL.md", test::skill_md("stack-diagram"));
  auto files = skill_files(t.path / "skills", "stack-diagram");
  ASSERT_TRUE(files.ok()) << files.error();
  std::vector<std::string> paths;
  for (const auto& f : files.value()) paths.push_back(f.path);
  // Guards the three indexes below as well as the size of the table.
  ASSERT_GE(paths.size(), 19u);
  EXPECT_EQ(paths[0], "LICENSE");
  EXPECT_EQ(paths[1], "SKILL.md");
  // Byte order puts capitals before small letters, so the two root files come ahead of assets/.
  EXPECT_EQ(paths[2].rfind("assets/", 0), 0u);
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
  for (const auto& f : files.value()) {
    // Built-in files have no mode on disk to go by; the flag is expected exactly for paths ending
    // in .py or .sh.
    bool script = f.path.size() > 3 && (f.path.ends_with(".py") || f.path.ends_with(".sh"));
    EXPECT_EQ(f.executable, script) << f.path;
    EXPECT_FALSE(f.content.empty()) << f.path;
  }
  auto md = std::find_if(files->begin(), files->end(), [](const SkillFile& f) { return f.path == "SKILL.md"; });
  ASSERT_NE(md, files->end());
  EXPECT_NE(md->content.find("name: stack-diagram"), std::string::npos);
  auto font = std::find_if(files->begin(), files->end(),
                           [](const SkillFile& f) { return f.path == "assets/fonts/Geist.woff2"; });
  ASSERT_NE(font, files->end());
  // wOF2 is the signature of a WOFF2 font. It shows that binary content came through the
  // embedding, at least at its start.
  EXPECT_EQ(font->content.substr(0, 4), "wOF2");

  auto creator = skill_files(t.path / "skills", "skill-creator");
  ASSERT_TRUE(creator.ok());
  ASSERT_EQ(creator->size(), 1u);
  EXPECT_EQ((*creator)[0].path, "SKILL.md");

  // The table itself: two root folders in this order.
  ASSERT_EQ(builtin_skills().size(), 2u);
  EXPECT_EQ(builtin_skills()[0].path, "skill-creator");
  EXPECT_EQ(builtin_skills()[1].path, "stack-diagram");
  // builtin_skill finds whole skills by their root name only, while find_embedded_entry follows a
  // path down to a file.
  EXPECT_EQ(builtin_skill("stack-diagram/scripts"), nullptr);
  EXPECT_EQ(builtin_skill("skill-creator/SKILL.md"), nullptr);
  EXPECT_NE(find_embedded_entry(builtin_skills(), "stack-diagram/scripts/build.py"), nullptr);
}

TEST(SkillFiles, StoreWalk) {
  TempDir t;
  fs::path store = t.path / "skills";
  fs::path s = store / "tool";
  write_file(s / "SKILL.md", test::skill_md("tool"));
  write_file(s / ".velto-version", "0123456789abcdef");
  // Mode 0700 shows that the owner's execute bit is enough for the flag.
  write_file(s / "scripts/run", "#!/bin/sh\n", 0700);
  // The marker's name is left out at every depth, not just at the top of the skill.
  write_file(s / "scripts/.velto-version", "x");
  write_file(s / "Zed.txt", "z");
  // Both links have targets that could be read, yet neither may appear, or files from outside the
  // skill would be copied along.
  fs::create_symlink("/etc/hostname", s / "link");
  fs::create_directory_symlink("/etc", s / "etc-link");
  ::mkfifo((s / "fifo").c_str(), 0644);

  // The fifo must be ruled out by its type: opening it for reading would block, as nobody writes
  // to it.
  auto files = skill_files(store, "tool");
  ASSERT_TRUE(files.ok()) << files.error();
  std::vector<std::string> paths;
  for (const auto& f : files.value()) paths.push_back(f.path);
  // Sorted by bytes, so "Zed.txt" comes before "scripts/run". The index checks below rely on this
  // order.
  EXPECT_EQ(paths, (std::vector<std::string>{"SKILL.md", "Zed.txt", "scripts/run"}));
  EXPECT_TRUE((*files)[2].executable);
  EXPECT_FALSE((*files)[1].executable);
  EXPECT_EQ((*files)[2].content, "#!/bin/sh\n");

  EXPECT_EQ(skill_files(store, "Bad_Name").error(), "nombre de skill no válido: «Bad_Name»");
  EXPECT_EQ(skill_files(store, "ghost").error(), "Velto no tiene la skill «ghost».");
  fs::create_directories(store / "nomd");
  // A folder without SKILL.md is no skill and gets the same answer as a name that does not exist.
  EXPECT_EQ(skill_files(store, "nomd").error(), "Velto no tiene la skill «nomd».");
  // A SKILL.md that is a link to a regular file counts (links followed there).
  write_file(t.path / "real.md", test::skill_md("linked"));
  fs::create_directories(store / "linked");
  fs::create_symlink(t.path / "real.md", store / "linked/SKILL.md");
  auto linked = skill_files(store, "linked");
  ASSERT_TRUE(linked.ok());
  EXPECT_TRUE(linked->empty());  // the link itself is not a file of the skill
  // An unreadable sub-folder ends the walk with the system's text (not as root).
  if (::geteuid() != 0) {
    // Root reads folders whatever their mode, so the error could not occur there. The mode is put
    // back afterwards so that the temporary folder can be removed.
    fs::create_directories(s / "locked");
    ::chmod((s / "locked").c_str(), 0);
    EXPECT_EQ(skill_files(store, "tool").error(), "Permission denied");
    ::chmod((s / "locked").c_str(), 0755);
  }
}

TEST(SkillVersion, HashRules) {
  // With no files nothing is mixed in, so the result is the starting value of 64-bit FNV-1a.
  EXPECT_EQ(skill_version({}), "cbf29ce484222325");
  std::vector<SkillFile> a = {{"SKILL.md", "x", false}, {"s/run.sh", "echo", true}};
  const std::string v = skill_version(a);
  EXPECT_EQ(v.size(), 16u);
  EXPECT_EQ(v.find_first_not_of("0123456789abcdef"), std::string::npos);
  auto b = a;
  b[1].executable = false;
  // The executable flag is not part of the hash, so a change of mode alone does not count as a new
  // version.
  EXPECT_EQ(skill_version(b), v);
  b[1].content = "echX";
  EXPECT_NE(skill_version(b), v);
  auto c = a;
  c[1].path = "s/run2.sh";
  EXPECT_NE(skill_version(c), v);
  // path and content are separated: moving a byte across the boundary changes it.
  EXPECT_NE(skill_version({{"ab", "c", false}}), skill_version({{"a", "bc", false}}));
  // FNV-1a of "a\0b\0" computed by hand.
  std::uint64_t h = 0xcbf29ce484222325ull;
  // The length 4 is needed because the literal contains zero bytes. Each byte is XORed in before
  // the multiplication, which wraps at 64 bits as FNV-1a intends.
  for (unsigned char ch : std::string("a\0b\0", 4)) h = (h ^ ch) * 0x100000001b3ull;
  char want[17];
  // Zero padding keeps the text at 16 digits for small hashes too; the 17th byte of want is for
  // the terminator.
  std::snprintf(want, sizeof want, "%016llx", static_cast<unsigned long long>(h));
  EXPECT_EQ(skill_version({{"a", "b", false}}), want);
}

}  // namespace
}  // namespace velto
