/*
 * Checks the dispatcher from a command name and its JSON arguments to the single answer sent back.
 * Probe commands read arguments through ArgReader and echo some of them, so a table can compare
 * both the values and the exact error texts. The helper call() dispatches one command and blocks
 * until its callback has run, which suits commands registered as slow or not. Further tests cover
 * bytes payloads, slow commands that overlap, handlers that throw or take their reply, the JSON
 * form of answers and the splitting of long channel texts.
 */
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/text.hpp"

using namespace velto;

namespace {

// Accepts and drops whatever is sent; the id is kept so that a command can answer which channel it
// was given.
class NullChannel : public Channel {
 public:
  explicit NullChannel(std::uint32_t id) : id(id) {}
  bool send_bytes(std::string_view) override { return true; }
  bool send_text(std::string_view) override { return true; }
  std::uint32_t id;
};

// Makes a new channel for any id, so a channel argument fails only when its text cannot be read as
// an id.
class TestHost : public AppHost {
 public:
  ChannelPtr channel(std::uint32_t id) override { return std::make_shared<NullChannel>(id); }
  void emit(const std::string&, const json&) override {}
};

// Commands that read their arguments the way the real ones do; each answers
// what it read so that the happy paths show the values too.
void add_probe_commands(Dispatcher& d) {
  d.add("pty_kill", false, [](ArgReader& a) { return answer_number(a.u32("id")); });
  d.add("pty_resize", false, [](ArgReader& a) {
    // The values are dropped because reading them is the check. Arguments are read in order and
    // the first bad one ends the command: with cols 70000 the answer names cols, and rows is not
    // reached.
    a.u32("id");
    a.u16("cols");
    a.u16("rows");
    return answer_null();
  });
  d.add("brain_read", false, [](ArgReader& a) {
    a.text("vault");
    a.text("path");
    return answer_null();
  });
  d.add("pty_spawn", false, [](ArgReader& a) {
    a.opt_text("cwd");
    a.opt_text("shell");
    a.opt_text("command");
    a.opt_text_list("args");
    a.u16("cols");
    a.u16("rows");
    auto ch = a.channel("onData");
    // The cast holds only because TestHost::channel makes nothing but NullChannel; run this probe
    // with a host that returns another type and it is undefined behaviour.
    return answer_number(static_cast<NullChannel&>(*ch).id);
  });
  d.add("local_chats_prune", false, [](ArgReader& a) { return answer_number(a.text_list("keep").size()); });
  d.add("project_exec", true, [](ArgReader& a) {
    a.text("cwd");
    a.opt_remote();
    a.text("script");
    a.opt_text("stdin");
    // A missing timeoutMs and a null one both read as no value and give 120000, while 1.5 is an
    // error and does not fall back to the default.
    return answer_number(a.opt_u64("timeoutMs").value_or(120000));
  });
  d.add("ssh_connect", true, [](ArgReader& a) {
    Remote r = a.remote();
    // The port is optional in Remote, so "-" stands for none; the array form ["h",2222] fills
    // target and port by position and gives "h:2222".
    return answer_text(r.target + ":" + (r.port ? std::to_string(*r.port) : "-"));
  });
  d.add("list_dirs", true, [](ArgReader& a) {
    auto r = a.opt_remote();
    a.text("path");
    return answer_text(r ? r->target : "local");
  });
  d.add("default_shell", false, [](ArgReader&) { return answer_text("/bin/sh"); });
  d.add("brain_agent_call", false, [](ArgReader& a) { return answer_json(a.value("input")); });
}

// Runs one command and returns its answer. Unless bytes is set, args must be valid JSON, since the
// parse result is dereferenced unchecked; with bytes set, args is ignored and the value stays as
// default-built.
Answer call(Dispatcher& d, const std::string& name, const std::string& args, bool bytes = false) {
  TestHost host;
  CallPayload p;
  p.bytes = bytes;
  if (!bytes) p.value = *parse_json(args);
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Answer> got;
  // The callback may run on another thread and writes to locals of this function, so the wait
  // below also keeps them alive until it has run. It notifies with the lock held, so the waiter
  // cannot return and destroy cv in the middle of notify_all.
  bool handled = d.dispatch(name, p, host, [&](Answer a) {
    std::lock_guard lk(mu);
    got = a;
    cv.notify_all();
  });
  // A name that dispatch does not handle gets its error here; waiting for a callback could block
  // for good.
  if (!handled) return answer_error(command_not_found(name));
  std::unique_lock lk(mu);
  // The predicate covers an answer that arrived before the wait began, when the notification has
  // already gone by.
  cv.wait(lk, [&] { return got.has_value(); });
  return *got;
}

}  // namespace

TEST(Dispatcher, RejectionTable) {
  Dispatcher d;
  add_probe_commands(d);
  struct Case {
    const char* cmd;
    const char* args;
    bool ok;
    std::string answer;
  };
  const std::string ch = "expected a string in the `__CHANNEL__:ID` format";
  // The rows sit on the edges of each type. 4294967296 is 2^32, one past the largest u32, and
  // 70000 is above the u16 limit of 65535. 3.0 is refused for its type although its value is
  // whole. Channel ids may have a plus sign or leading zeros ("+17" is 17, "007" is 7), but not be
  // empty, negative or too large. Names match exactly, down to case and a trailing space, and
  // unknown extra keys are ignored.
  std::vector<Case> cases = {
      {"pty_kil", "{}", false, "Command pty_kil not found"},
      {"PTY_KILL", "{}", false, "Command PTY_KILL not found"},
      {"pty_kill ", "{}", false, "Command pty_kill  not found"},
      {"abcdefghijklmnopqrst", "{}", false, "Command abcdefghijklmnopqrst not found"},
      {"pty_kill", "{\"id\":-1}", false, "invalid args `id` for command `pty_kill`: invalid value: integer `-1`, expected u32"},
      {"pty_kill", "{\"id\":3.0}", false, "invalid args `id` for command `pty_kill`: invalid type: floating point `3.0`, expected u32"},
      {"pty_kill", "{\"id\":\"3\"}", false, "invalid args `id` for command `pty_kill`: invalid type: string \"3\", expected u32"},
      {"pty_kill", "{\"id\":4294967296}", false, "invalid args `id` for command `pty_kill`: invalid value: integer `4294967296`, expected u32"},
      {"pty_kill", "{\"id\":3,\"force\":true,\"state\":1}", true, "3"},
      {"pty_resize", "{\"id\":1,\"cols\":70000,\"rows\":1}", false, "invalid args `cols` for command `pty_resize`: invalid value: integer `70000`, expected u16"},
      {"brain_read", "{}", false, "invalid args `vault` for command `brain_read`: command brain_read missing required key vault"},
      {"brain_read", "[]", false, "invalid args `vault` for command `brain_read`: command brain_read missing required key vault"},
      {"brain_read", "{\"vault\":null,\"path\":1}", false, "invalid args `vault` for command `brain_read`: invalid type: null, expected a string"},
      {"pty_spawn", "{\"cols\":80,\"rows\":24,\"onData\":\"__CHANNEL__:17\",\"shell\":null}", true, "17"},
      {"pty_spawn", "{\"cols\":80,\"rows\":24,\"onData\":\"__CHANNEL__:+17\"}", true, "17"},
      {"pty_spawn", "{\"cols\":80,\"rows\":24,\"onData\":\"__CHANNEL__:007\"}", true, "7"},
      {"pty_spawn", "{\"cols\":80,\"rows\":24,\"onData\":\"__CHANNEL__:\"}", false, "invalid channel value `__CHANNEL__:`, " + ch},
      {"pty_spawn", "{\"cols\":80,\"rows\":24,\"onData\":\"__CHANNEL__:-1\"}", false, "invalid channel value `__CHANNEL__:-1`, " + ch},
      {"pty_spawn", "{\"cols\":80,\"rows\":24,\"onData\":\"__CHANNEL__:4294967296\"}", false, "invalid channel value `__CHANNEL__:4294967296`, " + ch},
      {"pty_spawn", "{\"cols\":80,\"rows\":24,\"onData\":\"__CHANNEL_:17\"}", false, "invalid channel value `__CHANNEL_:17`, " + ch},
      {"pty_spawn", "{\"cols\":80,\"rows\":24,\"onData\":17}", false, "invalid args `onData` for command `pty_spawn`: invalid type: integer `17`, expected a string"},
      {"pty_spawn", "{\"cols\":80,\"rows\":24,\"args\":[\"a\",2],\"onData\":\"__CHANNEL__:1\"}", false, "invalid args `args` for command `pty_spawn`: invalid type: integer `2`, expected a string"},
      {"local_chats_prune", "{\"keep\":[\"a\",1]}", false, "invalid args `keep` for command `local_chats_prune`: invalid type: integer `1`, expected a string"},
      {"local_chats_prune", "{\"keep\":\"a\"}", false, "invalid args `keep` for command `local_chats_prune`: invalid type: string \"a\", expected a sequence"},
      {"project_exec", "{\"cwd\":\"/\",\"script\":\"x\"}", true, "120000"},
      {"project_exec", "{\"cwd\":\"/\",\"script\":\"x\",\"timeoutMs\":null}", true, "120000"},
      {"project_exec", "{\"cwd\":\"/\",\"script\":\"x\",\"timeoutMs\":1.5}", false, "invalid args `timeoutMs` for command `project_exec`: invalid type: floating point `1.5`, expected u64"},
      {"ssh_connect", "{}", false, "invalid args `remote` for command `ssh_connect`: command ssh_connect missing required key remote"},
      {"ssh_connect", "{\"remote\":null}", false, "invalid args `remote` for command `ssh_connect`: invalid type: null, expected struct Remote"},
      {"ssh_connect", "{\"remote\":[\"h\",2222]}", true, "\"h:2222\""},
      {"list_dirs", "{\"remote\":null,\"path\":\"/\"}", true, "\"local\""},
      {"list_dirs", "{\"remote\":3,\"path\":\"/\"}", false, "invalid args `remote` for command `list_dirs`: invalid type: integer `3`, expected struct Remote"},
      {"brain_agent_call", "{\"input\":null}", true, "null"},
      {"brain_agent_call", "{}", false, "invalid args `input` for command `brain_agent_call`: command brain_agent_call missing required key input"},
  };
  for (const auto& c : cases) {
    Answer a = call(d, c.cmd, c.args);
    EXPECT_EQ(a.ok, c.ok) << c.cmd << " " << c.args;
    EXPECT_EQ(a.json, c.answer) << c.cmd << " " << c.args;
  }
}

TEST(Dispatcher, BytesPayload) {
  Dispatcher d;
  add_probe_commands(d);
  // A bytes payload is no error in itself: a command that reads no argument still answers, and the
  // refusal comes when pty_kill asks for a key.
  EXPECT_EQ(call(d, "default_shell", "", true).json, "\"/bin/sh\"");
  Answer a = call(d, "pty_kill", "", true);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json,
            "invalid args `id` for command `pty_kill`: command pty_kill expected a value for key id but the IPC "
            "call used a bytes payload");
}

TEST(Dispatcher, SlowCommandsRunConcurrentlyAndExceptionsBecomeAnswers) {
  Dispatcher d;
  std::atomic<int> inside{0};
  std::atomic<int> peak{0};
  d.add("slow", true, [&](ArgReader&) {
    // The count includes this handler, so two that overlap already make the peak 2. The sleep
    // holds each one inside long enough for the others to enter.
    int now = ++inside;
    peak = std::max(peak.load(), now);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    --inside;
    return answer_null();
  });
  // The exception must not leave dispatch; it has to come back as an answer with ok false, or
  // call() would never return.
  d.add("throws", false, [](ArgReader&) -> Answer { throw std::runtime_error("boom"); });
  TestHost host;
  std::atomic<int> answered{0};
  for (int i = 0; i < 4; ++i) d.dispatch("slow", {}, host, [&](Answer) { ++answered; });
  // The handlers and callbacks hold references to the locals above, so drain must see them
  // finished before the counts are read and the test ends.
  d.drain();
  EXPECT_EQ(answered, 4);
  EXPECT_GT(peak, 1);
  Answer a = call(d, "throws", "{}");
  EXPECT_FALSE(a.ok);
}

// A command that answers later (a dialog) takes its reply: nothing it returns
// or throws afterwards is sent, and the one answer is the one it gives.
TEST(Dispatcher, AHandlerThatTakesItsReplyAnswersOnceWhenItChooses) {
  Dispatcher d;
  Reply later;
  d.add("later", false, [&](ArgReader& a) -> Answer {
    // Once the reply is taken the handler's own outcome no longer counts, so this throw must not
    // produce an error answer; got is still empty after the dispatch.
    later = a.take_reply();
    throw std::runtime_error("dropped");
  });
  d.add("twice", false, [](ArgReader& a) {
    auto first = a.take_reply();
    first(answer_text("first"));
    // Neither taking the reply a second time nor the null returned after it may add an answer:
    // record sees "first" once and nothing more.
    a.take_reply();
    return answer_null();
  });
  TestHost host;
  std::vector<std::string> got;
  auto record = [&](Answer a) { got.push_back((a.ok ? "ok " : "err ") + a.json); };
  ASSERT_TRUE(d.dispatch("later", {}, host, record));
  EXPECT_TRUE(got.empty());
  ASSERT_TRUE(later);
  later(answer_number(7));
  ASSERT_TRUE(d.dispatch("twice", {}, host, record));
  EXPECT_EQ(got, (std::vector<std::string>{"ok 7", "ok \"first\""}));
}

TEST(Dispatcher, AnswerForms) {
  EXPECT_EQ(answer_null().json, "null");
  // Quotes and control characters are escaped and ñ stays as UTF-8. The lone byte FF in the next
  // check cannot be JSON text and becomes U+FFFD.
  EXPECT_EQ(answer_text("a\"b\n\x01ñ").json, "\"a\\\"b\\n\\u0001ñ\"");
  EXPECT_EQ(answer_text("bad\xFF").json, "\"bad\xEF\xBF\xBD\"");
  // ojson keeps the order of insertion, so stdout comes first as written here. Plain json sorts
  // its keys, which is why annotations precedes name in the last check.
  ojson rec;
  rec["stdout"] = "";
  rec["code"] = nullptr;
  rec["truncated"] = false;
  EXPECT_EQ(answer_record(rec).json, "{\"stdout\":\"\",\"code\":null,\"truncated\":false}");
  EXPECT_EQ(answer_json(json{{"name", 1}, {"annotations", 2}}).json, "{\"annotations\":2,\"name\":1}");
}

TEST(Dispatcher, ChannelTextMessagesCarryALongTextInParts) {
  struct Case {
    std::string text;
    std::size_t part;
    // 0 means that no exact count is fixed, only a lower bound.
    std::size_t messages;
  };
  std::string long_text;
  // Characters of one to four bytes, quotes and line ends are mixed so that cuts at 64 or 1000
  // bytes can land inside a character or beside something JSON must escape.
  for (int i = 0; i < 400; ++i) long_text += "línea \"" + std::to_string(i) + "\" € \xF0\x9F\x98\x80\n";
  std::vector<Case> cases = {
      {"", 64, 1},
      {"hola \"mundo\"", 64, 1},
      {long_text, 64, 0},
      {long_text, 1000, 0},
  };
  for (const auto& c : cases) {
    auto messages = channel_text_messages(7, c.text, c.part);
    // Pieces of at most part bytes need at least the quotient rounded up: 130 bytes in parts of 64
    // give 130 / 64 = 2, yet take three messages. An empty text still makes one message.
    if (c.messages) EXPECT_EQ(messages.size(), c.messages);
    else EXPECT_GT(messages.size(), c.text.size() / c.part);
    std::string joined;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      json m = json::parse(messages[i]);
      EXPECT_EQ(m["channel"], 7);
      // The last message carries its piece under "text" and those before it under "part", so a
      // receiver can tell when the text is complete.
      const char* key = i + 1 < messages.size() ? "part" : "text";
      ASSERT_TRUE(m.contains(key)) << messages[i];
      std::string piece = m[key].get<std::string>();
      // The limit applies to the piece after parsing; the message itself is longer by its JSON
      // wrapping and escapes.
      EXPECT_LE(piece.size(), c.part);
      EXPECT_TRUE(is_valid_utf8(piece));
      joined += piece;
    }
    EXPECT_EQ(joined, c.text);
  }
}
