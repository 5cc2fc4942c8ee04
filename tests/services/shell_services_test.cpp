/*
 * Sends page commands by name through dispatch_page_call and compares the flattened answer text,
 * so each check covers the ACL, the argument reading and the command itself together. The tests
 * share one Dispatcher that lives as long as the process, while each builds its own RecordingHost
 * and so sees only its own events. Path helpers, the ACL check and the data-folder lock are also
 * called directly. Environment variables such as HOME are set before the commands that depend on
 * them, and tests that write files work in a fresh folder under /tmp.
 */
#include "services/shell_services.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

#include "services/instance_lock.hpp"
#include "services/path_service.hpp"
#include "services/services_commands.hpp"
#include "services/shell_acl.hpp"

using namespace velto;

namespace {

// Records what the services send to the page.
struct RecordingHost : AppHost {
  // Name and payload are copied in the order of the calls, so a test can still read them after the
  // command has returned.
  std::vector<std::pair<std::string, json>> events;
  ChannelPtr channel(std::uint32_t) override { return nullptr; }
  void emit(const std::string& name, const json& payload) override { events.emplace_back(name, payload); }
};

// The page's door over the services' commands, and stand-ins for the
// window's own, which answer "<window>" (as the window would). The stand-in
// for window|close shows that the ACL refuses a name even when it is served.
Dispatcher& page_commands() {
  // The static's initialiser runs on the first call only, so the commands are registered once
  // however many tests ask for them.
  static Dispatcher* d = [] {
    auto* d = new Dispatcher();
    register_services_commands(*d);
    for (const char* cmd : {"plugin:window|start_dragging", "plugin:window|set_theme",
                            "plugin:window|internal_toggle_maximize", "plugin:dialog|message", "plugin:dialog|open",
                            "plugin:opener|reveal_item_in_dir", "plugin:opener|open_url",
                            "plugin:window|close"})
      d->add(cmd, false, [](ArgReader&) { return answer_raw("\"<window>\""); });
    return d;
  }();
  return *d;
}

std::string call(const std::string& cmd, const json& args, RecordingHost& host) {
  CallPayload p;
  p.value = args;
  std::string got;
  int answers = 0;
  dispatch_page_call(page_commands(), cmd, p, host, [&](Answer a) {
    ++answers;
    got = a.json == "\"<window>\"" ? "<window>" : (a.ok ? "ok " : "err ") + a.json;
  });
  // Catches both a command that never answers and one that answers twice.
  EXPECT_EQ(answers, 1) << cmd;
  return got;
}

}  // namespace

TEST(ShellServices, TheAclGrantsTheWindowItsCommandsAndRefusesTheRest) {
  RecordingHost host;
  // The wording tells where a call stopped: "not allowed by ACL" means it was refused by name,
  // "not found" means it passed the ACL and had no handler. Names match by case: plugin:store|LOAD
  // is refused although plugin:store|load is granted.
  const std::pair<const char*, const char*> cases[] = {
      {"plugin:window|close", "err Command plugin:window|close not allowed by ACL"},
      {"plugin:window|set_title", "err Command plugin:window|set_title not allowed by ACL"},
      {"plugin:window|create", "err Command plugin:window|create not allowed by ACL"},
      {"plugin:dialog|save", "err Command plugin:dialog|save not allowed by ACL"},
      {"plugin:opener|open_path", "err Command plugin:opener|open_path not allowed by ACL"},
      {"plugin:fs|read_file", "err Command plugin:fs|read_file not allowed by ACL"},
      {"plugin:store|LOAD", "err Command plugin:store|LOAD not allowed by ACL"},
      {"plugin:window|start_dragging", "<window>"},
      {"plugin:window|set_theme", "<window>"},
      {"plugin:window|internal_toggle_maximize", "<window>"},
      {"plugin:dialog|message", "<window>"},
      {"plugin:dialog|open", "<window>"},
      {"plugin:opener|reveal_item_in_dir", "<window>"},
      // granted, but served by nobody here
      {"plugin:menu|new", "err Command plugin:menu|new not found"},
      // not a shell command: the ACL does not stand in its way
      {"no_such_command", "err Command no_such_command not found"},
  };
  for (auto& [cmd, want] : cases) EXPECT_EQ(call(cmd, json::object(), host), want) << cmd;
  // Without a second argument the name is judged for the main window; the next check shows that
  // the same name is refused under another label.
  EXPECT_TRUE(shell_command_allowed("plugin:store|load"));
  EXPECT_FALSE(shell_command_allowed("plugin:store|load", "other")) << "only the window labelled main";
}

TEST(ShellServices, OpenUrlPatterns) {
  RecordingHost host;
  for (const char* url : {"https://example.com/a?b", "http://localhost:3000", "mailto:a@b.c", "tel:+34600",
                          "obsidian://open?path=%2Fhome%2Fx"})
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", url}}, host), "<window>") << url;
  // The patterns are anchored and match by case: a leading space or HTTPS in capitals is refused,
  // and so is https: without its slashes, though mailto: and tel: above need none.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "HTTPS://EXAMPLE.COM", "https:x",
                          " https://x", "velto://localhost/"})
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", url}}, host), std::string("err Not allowed to open url ") + url);
  // When the call names a program to open the URL with, the refusal names it too.
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "ssh://h"}, {"with", "xterm"}}, host),
            "err Not allowed to open url ssh://h with xterm");
  EXPECT_EQ(call("plugin:opener|open_url", json::object(), host),
            "err invalid args `url` for command `plugin:opener|open_url`: command plugin:opener|open_url missing "
            "required key url");
}

TEST(ShellServices, PathService) {
  RecordingHost host;
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", "home"}}, host), "ok \"/home/someone\"");
  EXPECT_EQ(call("plugin:path|join", {{"paths", {"/home/someone", "notes", "a b.md"}}}, host),
            "ok \"/home/someone/notes/a b.md\"");
  // An absolute part discards what came before it: "a" is dropped at "/abs", then "c" is added,
  // giving "/abs/c".
  EXPECT_EQ(call("plugin:path|join", {{"paths", {"a", "/abs", "c"}}}, host), "ok \"/abs/c\"");
  // A lone string is an error, not a list of one.
  EXPECT_EQ(call("plugin:path|join", {{"paths", "a"}}, host),
            "err invalid args `paths` for command `plugin:path|join`: invalid type: string \"a\", expected a sequence");
  // "." vanishes, ".." cancels "b" and the last slash goes, leaving "a/c".
  EXPECT_EQ(normalize_path("a/./b/../c/"), "a/c");
  EXPECT_EQ(path_basename("/x/y.tar.gz"), "y.tar.gz");
  // The closing slash does not count as an empty last part, so the parent is "/x" and not "/x/y".
  EXPECT_EQ(path_dirname("/x/y/"), "/x");
  // Only what follows the last dot counts: "gz", not "tar.gz".
  EXPECT_EQ(path_extname("/x/y.tar.gz"), "gz");
}

TEST(ShellServices, StoreThroughTheCommandsAndEvents) {
  RecordingHost host;
  char tmpl[] = "/tmp/velto-svc-XXXXXX";
  // mkdtemp writes the final name over the X's, so tmpl has to be a writable array.
  std::string dir = ::mkdtemp(tmpl);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  std::string rid = call("plugin:store|load", {{"path", "velto.json"}, {"options", {{"defaults", {{"d", 1}}}}}}, host);
  ASSERT_EQ(rid.rfind("ok ", 0), 0u) << rid;
  // The answer is text such as "ok 7"; dropping its first three characters leaves the id that
  // later calls pass as rid.
  json r = std::stoi(rid.substr(3));
  // An open store is found again by its path under the same id.
  EXPECT_EQ(call("plugin:store|get_store", {{"path", "velto.json"}}, host), rid);
  EXPECT_EQ(call("plugin:store|set", {{"rid", r}, {"key", "k"}, {"value", {1, 2}}}, host), "ok null");
  // The answer is a pair: the value, and whether the key is there.
  EXPECT_EQ(call("plugin:store|get", {{"rid", r}, {"key", "k"}}, host), "ok [[1,2],true]");
  // The default given at load is listed beside the key that was set.
  EXPECT_EQ(call("plugin:store|entries", {{"rid", r}}, host), "ok [[\"d\",1],[\"k\",[1,2]]]");
  EXPECT_EQ(call("plugin:store|save", {{"rid", r}}, host), "ok null");
  EXPECT_TRUE(std::filesystem::exists(dir + "/dev.velto.desktop/velto.json"));
  EXPECT_EQ(call("plugin:store|set", {{"rid", r}, {"key", "k"}}, host),
            "err invalid args `value` for command `plugin:store|set`: command plugin:store|set missing required key "
            "value");
  // The id is read as an unsigned 32-bit number, so -1 fails as an argument before any store is
  // looked up.
  EXPECT_EQ(call("plugin:store|get", {{"rid", -1}, {"key", "k"}}, host),
            "err invalid args `rid` for command `plugin:store|get`: invalid value: integer `-1`, expected u32");

  // An unreadable file: load refuses it; set_aside keeps a copy and opens the store anew.
  const std::string chat = "local-chat-0f0e0d0c-AB12-4c3d-8e9f-0123456789ab";
  std::string bad = dir + "/dev.velto.desktop/" + chat + ".json";
  { std::ofstream(bad) << "null"; }
  // "null" parses as JSON but is not an object, so load fails. Only the start is compared, up to
  // the file's path.
  EXPECT_EQ(call("plugin:store|load", {{"path", chat + ".json"}}, host).rfind("err No se pudo leer " + bad, 0), 0u);
  std::string aside =
      call("plugin:store|set_aside", {{"path", chat + ".json"}, {"options", {{"autoSave", 200}}}}, host);
  ASSERT_EQ(aside.rfind("ok ", 0), 0u) << aside;
  json answer = json::parse(aside.substr(3));
  EXPECT_EQ(answer["aside"], dir + "/dev.velto.desktop/" + chat + "-unreadable.json");
  EXPECT_TRUE(answer["rid"].is_number());
  EXPECT_EQ(answer["kept"], false) << "nothing of a file that is not an object is kept";
  // The fresh store is registered under the original name, not under that of the copy.
  EXPECT_EQ(call("plugin:store|get_store", {{"path", chat + ".json"}}, host), "ok " + answer["rid"].dump());

  // The copies of note typing not written yet have a store file of their own.
  EXPECT_EQ(call("plugin:store|load", {{"path", "unsaved-notes.json"}}, host).rfind("ok ", 0), 0u);

  // Only the data folder's store files: any other path or name is refused, and
  // the file it names is left as it was.
  const std::string victim = dir + "/victim.json";
  { std::ofstream(victim) << "precious"; }
  // "./velto.json" is refused although it leads to an allowed file: the name itself must match.
  // The last local-chat name fails on its final "g", which is not a hexadecimal digit.
  for (const std::string& path : {victim, std::string("../victim.json"), std::string("sub/velto.json"),
                                  std::string("./velto.json"), std::string(".bashrc"), std::string("notes.md"),
                                  std::string("velto.json.tmp-1-1"), std::string(""), std::string("local-chat-x.json"),
                                  std::string("local-chat-0f0e0d0c-ab12-4c3d-8e9f-0123456789ag.json"),
                                  std::string("unsaved-notes.json.tmp-1-1"), std::string("Unsaved-notes.json")}) {
    for (const char* cmd : {"plugin:store|load", "plugin:store|set_aside", "plugin:store|get_store"})
      EXPECT_EQ(call(cmd, {{"path", path}}, host), "err Archivo de ajustes no permitido: " + path) << cmd << path;
  }
  std::ifstream kept(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "precious");
  // This is the name set_aside would have given to a copy of the victim.
  EXPECT_FALSE(std::filesystem::exists(dir + "/victim-unreadable.json"));

  std::string id1 = call("plugin:event|listen", {{"event", "pty-exit"}, {"handler", 3}}, host);
  std::string id2 = call("plugin:event|listen", {{"event", "pty-exit"}, {"handler", 4}}, host);
  EXPECT_NE(id1, id2);
  EXPECT_EQ(call("plugin:event|emit", {{"event", "x"}, {"payload", {{"a", 1}}}}, host), "ok null");
  // One event in all also shows that the store and listen calls above emitted nothing through this
  // host.
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.events[0].first, "x");
  std::filesystem::remove_all(dir);
}

TEST(InstanceLock, OneOwnerPerDataFolderAndAnIdPerFolder) {
  char tmpl[] = "/tmp/velto-lock-XXXXXX";
  std::filesystem::path dir = ::mkdtemp(tmpl);
  const auto folder = dir / "data" / "dev.velto.desktop";
  // The result has two layers: an error if locking failed, and otherwise a value that is false
  // when the folder is already held.
  auto first = lock_data_folder(folder);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first.value());
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  auto second = lock_data_folder(folder);  // another open of the folder: held
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(second.value());
  auto other = lock_data_folder(dir / "other");
  ASSERT_TRUE(other);
  EXPECT_TRUE(other.value());
  EXPECT_EQ(folder_in_use_message(folder), "Velto ya está abierto con la carpeta de datos " + folder.string());

  // A start while the last window is still ending waits for its folder and takes it once given back.
  const auto closing = dir / "closing";
  std::filesystem::create_directories(closing);
  // An flock belongs to the open file, not to the process, so this separate descriptor can play
  // the part of another window.
  int held = ::open(closing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const auto t0 = std::chrono::steady_clock::now();
  auto refused = lock_data_folder(closing, std::chrono::milliseconds(100));
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_FALSE(refused.value());
  // The refusal may come only after the whole wait has passed, not at the first failed try.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
  // Closing the only descriptor releases the lock, so the result is the same whether the thread
  // tries before or after that. The five minutes are a ceiling, not a delay.
  auto waiting = std::async(std::launch::async, [&] { return lock_data_folder(closing, std::chrono::minutes(5)); });
  ::close(held);
  auto taken = waiting.get();
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_TRUE(taken.value());

  const std::string id = instance_app_id(folder);
  EXPECT_EQ(id.rfind("dev.velto.desktop.f", 0), 0u);
  // After the fixed prefix come 16 characters that depend on the folder: the same for the same
  // folder, different for another.
  EXPECT_EQ(id.size(), std::string("dev.velto.desktop.f").size() + 16);
  EXPECT_EQ(id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789."), std::string::npos) << id;
  EXPECT_EQ(instance_app_id(folder), id);
  EXPECT_NE(instance_app_id(dir / "other"), id);
  std::filesystem::remove_all(dir);
}
