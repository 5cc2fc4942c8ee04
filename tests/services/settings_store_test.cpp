#include "services/settings_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "../fixtures/wait.hpp"

namespace fs = std::filesystem;
using namespace velto;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/velto-store-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

json read_file(const fs::path& p) {
  std::ifstream f(p);
  return json::parse(f);
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(SettingsStore, OperationsAndAnswersOfTheStoreCommands) {
  TempDir dir;
  StoreRegistry reg(std::chrono::milliseconds(100));
  auto rid = reg.load(dir.path / "velto.json", json{{"theme", "dark"}});
  ASSERT_TRUE(rid) << rid.error();
  EXPECT_EQ(reg.load(dir.path / "velto.json", json::object()).value(), rid.value()) << "same file, same id";

  EXPECT_EQ(reg.get(*rid, "theme").value(), json::parse(R"(["dark",true])"));
  EXPECT_EQ(reg.get(*rid, "nope").value(), json::parse(R"([null,false])"));
  ASSERT_TRUE(reg.set(*rid, "b", json{{"x", 1}}));
  ASSERT_TRUE(reg.set(*rid, "a", nullptr));
  EXPECT_EQ(reg.get(*rid, "a").value(), json::parse("[null,true]")) << "a stored null still exists";
  EXPECT_TRUE(reg.has(*rid, "a").value());
  EXPECT_EQ(reg.length(*rid).value(), 3u);
  EXPECT_EQ(reg.keys(*rid).value(), json::parse(R"(["a","b","theme"])"));
  EXPECT_EQ(reg.entries(*rid).value(), json::parse(R"([["a",null],["b",{"x":1}],["theme","dark"]])"));
  EXPECT_TRUE(reg.erase(*rid, "a").value());
  EXPECT_FALSE(reg.erase(*rid, "a").value());
  ASSERT_TRUE(reg.reset(*rid));
  EXPECT_EQ(reg.entries(*rid).value(), json::parse(R"([["theme","dark"]])")) << "reset goes back to the defaults";
  ASSERT_TRUE(reg.clear(*rid));
  EXPECT_EQ(reg.length(*rid).value(), 0u);

  EXPECT_EQ(reg.get(99, "x").error(), "resource id 99 is invalid");
  EXPECT_EQ(reg.set(99, "x", 1).error(), "resource id 99 is invalid");
}

TEST(SettingsStore, AutoSavesOnceAfterTheLastChangeAndWritesAtomically) {
  TempDir dir;
  fs::path file = dir.path / "sub" / "velto.json";  // the folder is made on save
  StoreRegistry reg(std::chrono::milliseconds(100));
  auto rid = reg.load(file, json::object()).value();
  // The gaps are measured: on a busy machine a 30 ms pause can outlast the
  // delay, and then a save in between is right.
  auto last = std::chrono::steady_clock::now();
  auto widest = std::chrono::steady_clock::duration::zero();
  for (int i = 0; i < 5; ++i) {
    reg.set(rid, "n", i);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    auto now = std::chrono::steady_clock::now();
    widest = std::max(widest, now - last);
    last = now;
  }
  bool saved_early = fs::exists(file);
  if (std::chrono::steady_clock::now() - last + widest < std::chrono::milliseconds(100)) {
    EXPECT_FALSE(saved_early) << "changes 30 ms apart keep postponing the save";
  }
  // An early save (allowed above) leaves an earlier value on disk for a while:
  // wait for the last one rather than for the file.
  ASSERT_TRUE(velto::testing::wait_until([&] { return fs::exists(file) && read_file(file) == json{{"n", 4}}; }))
      << "the last change is saved";
  EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"velto.json"}) << "no temporary file left";

  // A second registry (the next start) reads what the first wrote.
  StoreRegistry next;
  auto again = next.load(file, json::object()).value();
  EXPECT_EQ(next.get(again, "n").value(), json::parse("[4,true]"));
}

TEST(SettingsStore, SaveReloadAndFlush) {
  TempDir dir;
  fs::path file = dir.path / "s.json";
  StoreRegistry reg(std::chrono::hours(1));  // no auto-save during this test
  auto rid = reg.load(file, json::object()).value();
  reg.set(rid, "k", "v");
  ASSERT_TRUE(reg.save(rid));
  EXPECT_EQ(read_file(file), (json{{"k", "v"}}));

  std::ofstream(file) << R"({"k":"from disk","z":1})";
  ASSERT_TRUE(reg.reload(rid));
  EXPECT_EQ(reg.entries(rid).value(), json::parse(R"([["k","from disk"],["z",1]])"));

  reg.set(rid, "late", true);
  reg.flush();
  EXPECT_EQ(read_file(file)["late"], true) << "flush writes pending changes at exit";
}

TEST(SettingsStore, AFileThatCannotBeReadIsAnErrorAndIsNotOverwritten) {
  TempDir dir;
  fs::path file = dir.path / "broken.json";
  std::ofstream(file) << "{not json";
  StoreRegistry reg;
  auto rid = reg.load(file, json::object());
  ASSERT_FALSE(rid);
  EXPECT_EQ(rid.error().rfind("No se pudo leer " + file.string() + ": ", 0), 0u) << rid.error();
  std::ifstream f(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "{not json");

  fs::path folder = dir.path / "a-folder.json";
  fs::create_directory(folder);
  auto r2 = reg.load(folder, json::object());
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error(), "No se pudo leer " + folder.string() + ": Is a directory");
}

TEST(SettingsStore, AFailedWriteLeavesNoTemporaryFile) {
  TempDir dir;
  fs::path taken = dir.path / "taken.json";  // a folder where the file should go
  fs::create_directories(taken / "inside");
  auto st = write_store_file(taken, json{{"new", 1}});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "No se pudo guardar " + taken.string() + ": Is a directory");
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"taken.json"});
  EXPECT_TRUE(fs::exists(taken / "inside"));
}

// A write that fails is told once (file and reason), the contents stay in
// memory, and the next write (a change, or flush at quit) carries them. A
// file the user made read-only is such a failure: it is not replaced.
TEST(SettingsStore, AFailedWriteIsToldOnceAndWrittenLater) {
  TempDir dir;
  fs::path file = dir.path / "velto.json";
  std::ofstream(file) << R"({"theme":"light"})";
  ::chmod(file.c_str(), 0444);
  StoreRegistry reg(std::chrono::hours(1));  // writes only when asked here
  std::vector<std::string> told;
  reg.on_write_failure([&](const std::string& m) { told.push_back(m); });
  auto rid = reg.load(file, json::object()).value();
  const std::string refused = "No se pudo guardar " + file.string() + ": Permission denied";

  reg.set(rid, "theme", "dark");
  auto st = reg.save(rid);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), refused);
  reg.set(rid, "more", 1);
  EXPECT_FALSE(reg.save(rid));
  // At quit the failure is answered (the window asks before it goes), told or not.
  auto unwritten = reg.flush();
  ASSERT_EQ(unwritten.size(), 1u);
  EXPECT_EQ(unwritten[0].file, file);
  EXPECT_EQ(unwritten[0].error, refused);
  EXPECT_EQ(told, std::vector<std::string>{refused});
  EXPECT_EQ(read_file(file), (json{{"theme", "light"}}));
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"velto.json"});
  EXPECT_EQ(reg.get(rid, "theme").value(), json::parse(R"(["dark",true])"));

  ::chmod(file.c_str(), 0644);
  EXPECT_TRUE(reg.flush().empty());  // nothing changed since the failure: written all the same
  EXPECT_EQ(read_file(file), (json{{"more", 1}, {"theme", "dark"}}));

  ::chmod(file.c_str(), 0444);  // failing again after a success is told again
  reg.set(rid, "theme", "light");
  EXPECT_FALSE(reg.save(rid));
  EXPECT_EQ(told, (std::vector<std::string>{refused, refused}));
}

TEST(SettingsStore, WhatInterruptedWritesLeftIsRemoved) {
  TempDir dir;
  const std::string chat = "local-chat-0f0e0d0c-ab12-4c3d-8e9f-0123456789ab.json";
  for (const std::string& name : std::vector<std::string>{"velto.json", ".velto.json.tmp-123-0", ".velto.json.tmp-9-17",
                                  "." + chat + ".tmp-5-1", chat, ".other.json.tmp-1-1", "velto.json.tmp-1-1",
                                  ".velto.json.bak"})
    std::ofstream(dir.path / name) << "{}";
  fs::create_directory(dir.path / ".velto.json.tmp-folder");
  remove_interrupted_writes(dir.path);
  EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{".other.json.tmp-1-1", ".velto.json.bak",
                                                          ".velto.json.tmp-folder", chat, "velto.json",
                                                          "velto.json.tmp-1-1"}));
  remove_interrupted_writes(dir.path / "missing");  // nothing to do, no failure
}

TEST(SettingsStore, EachStoreWritesAfterTheDelayItWasLoadedWith) {
  TempDir dir;
  StoreRegistry reg(std::chrono::milliseconds(20));
  fs::path slow = dir.path / "slow.json", quick = dir.path / "quick.json";
  auto s = reg.load(slow, json::object(), std::chrono::milliseconds(400)).value();
  auto q = reg.load(quick, json::object()).value();  // the registry's own delay
  auto set_at = std::chrono::steady_clock::now();
  reg.set(s, "k", 1);
  reg.set(q, "k", 1);
  ASSERT_TRUE(velto::testing::wait_until([&] { return fs::exists(quick); }));
  // Seen before 400 ms would be too early; a busy machine only sees it later.
  ASSERT_TRUE(velto::testing::wait_until([&] {
    bool there = fs::exists(slow);
    EXPECT_FALSE(there && std::chrono::steady_clock::now() - set_at < std::chrono::milliseconds(400))
        << "not before its own delay";
    return there;
  }));
  EXPECT_EQ(read_file(slow), (json{{"k", 1}}));
}

static std::string bytes_of(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(SettingsStore, AnUnreadableFileIsSetAsideAndTheStoreStartsAnew) {
  TempDir dir;
  fs::path file = dir.path / "velto.json";
  StoreRegistry reg(std::chrono::hours(1));
  // Each unreadable version gets a copy of its own; earlier copies stay as they were.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "velto-unreadable.json"}, {"not json", "velto-unreadable-2.json"}, {"[1,2]", "velto-unreadable-3.json"}};
  for (const auto& [content, copy_name] : cases) {
    StoreRegistry start(std::chrono::hours(1));  // a fresh start of the program
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    ASSERT_FALSE(start.load(file, json::object())) << "the store still refuses a file it cannot read";
    EXPECT_EQ(bytes_of(file), content);
    auto r = start.set_aside(file, json{{"d", 1}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->copy, dir.path / copy_name);
    EXPECT_EQ(bytes_of(r->copy), content);
    EXPECT_EQ(read_file(file), (json{{"d", 1}})) << "the file is replaced at once by the new store";
    EXPECT_EQ(start.entries(r->rid).value(), json::parse(R"([["d",1]])"));
    start.set(r->rid, "k", content);
    ASSERT_TRUE(start.save(r->rid));
    EXPECT_EQ(read_file(file)["k"], content) << "and saved normally from then on";
  }
  EXPECT_EQ(bytes_of(dir.path / "velto-unreadable.json"), "");
  EXPECT_EQ(bytes_of(dir.path / "velto-unreadable-2.json"), "not json");

  // A store that is loaded only gets its file copied; its contents stay.
  auto rid = reg.load(file, json::object()).value();
  auto again = reg.set_aside(file, json::object());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->rid, rid);
  EXPECT_EQ(again->copy, dir.path / "velto-unreadable-4.json");
  EXPECT_EQ(read_file(again->copy)["k"], "[1,2]");
  EXPECT_EQ(reg.get(rid, "k").value(), json::parse(R"(["[1,2]",true])"));

  auto missing = reg.set_aside(dir.path / "none.json", json::object());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No se pudo apartar " + (dir.path / "none.json").string() + ": No such file or directory");
}

TEST(SettingsStore, AFileWithARepeatedKeyIsSetAsideBeforeEitherValueIsLost) {
  TempDir dir;
  fs::path file = dir.path / "velto.json";
  struct Case {
    const char* name;
    std::string content;
    const char* key;  // the key named in the refusal
    json kept;        // what the store holds once the file is set aside
  };
  const std::vector<Case> cases = {
      {"at the top", R"({"projects":[{"id":"a"}],"settings":{},"projects":[{"id":"b"}]})", "projects",
       json::parse(R"({"projects":[{"id":"b"}],"settings":{}})")},
      {"inside a record", R"({"projects":[{"id":"a","name":"x","name":"y"}]})", "name",
       json::parse(R"({"projects":[{"id":"a","name":"y"}]})")},
      {"an empty key", R"({"tabs":{"":1,"":2}})", "", json::parse(R"({"tabs":{"":2}})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreRegistry start(std::chrono::hours(1));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
    auto refused = start.load(file, json::object());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "No se pudo leer " + file.string() + ": the key \"" + c.key + "\" appears twice in one object");
    EXPECT_EQ(bytes_of(file), c.content) << "nothing is written over it";
    auto r = start.set_aside(file, json::object());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(bytes_of(r->copy), c.content) << "the copy holds both values";
    EXPECT_TRUE(r->kept);
    json held = json::object();
    const json entries = start.entries(r->rid).value();
    for (const auto& e : entries) held[e[0].get<std::string>()] = e[1];
    EXPECT_EQ(held, c.kept);
    EXPECT_EQ(read_file(file), c.kept) << "written whole at once, the repeat gone";
    fs::remove(r->copy);
  }
  // The same key in two objects, and a key inside an array of objects, are not repeats.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << R"({"a":{"k":1},"b":{"k":2},"c":[{"k":1},{"k":2}]})";
  StoreRegistry fine(std::chrono::hours(1));
  EXPECT_TRUE(fine.load(file, json::object()));
}
