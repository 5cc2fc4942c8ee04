/*
 * Checks how a secret is cut out of the raw JSON text of a call, and how a command then reads it.
 * The first test runs a table of texts through take_call_secret, which edits the text in place and
 * hands the secret back apart from it. The second puts that result in a CallPayload beside the
 * parsed args and lets a dispatched handler fetch it with opt_secret. The cut has to come before
 * parse_json, or the parsed value would hold the secret as well.
 */
#include "commands/call_secret.hpp"

#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"
#include "core/json_util.hpp"

using namespace velto;

namespace {

class NoHost : public AppHost {
 public:
  ChannelPtr channel(std::uint32_t) override { return nullptr; }
  void emit(const std::string&, const json&) override {}
};

}  // namespace

TEST(CallSecret, TakenOutOfTheCallTextBeforeParsing) {
  struct Case {
    const char* name;
    std::string text;
    const char* secret;  // null: none taken, the text unchanged
  } cases[] = {
      {"plain", R"({"id":1,"cmd":"ssh_connect","args":{"remote":{"target":"a","port":22},"secret":"pw-1"}})", "pw-1"},
      {"escapes and characters beyond ASCII",
       R"({"id":1,"cmd":"c","args":{"secret":"q\"b\\s\/\t\u00e9\ud83d\ude00ñ"}})", "q\"b\\s/\t\xc3\xa9\xf0\x9f\x98\x80\xc3\xb1"},
      {"white space around", "{ \"args\" : { \"secret\" :\n \"s p\" } , \"id\" : 2 }", "s p"},
      {"after members that look like it",
       R"({"id":1,"cmd":"c","note":{"secret":"no"},"args":{"x":"}\"{,","list":[{"secret":"no"},"]"],"secret":"yes"}})", "yes"},
      {"a key written with an escape", R"({"args":{"secr\u0065t":"k"}})", "k"},
      {"given twice: the last, both cut", R"({"args":{"secret":"one","secret":"two"}})", "two"},
      {"empty", R"({"args":{"secret":""}})", ""},
      {"not in args", R"({"id":1,"secret":"top","args":{"remote":{"secret":"deep"}}})", nullptr},
      {"null", R"({"args":{"secret":null}})", nullptr},
      {"a number", R"({"args":{"secret":12}})", nullptr},
      {"args not an object", R"({"args":["secret","x"]})", nullptr},
      {"text that ends inside it", R"({"args":{"secret":"abc)", nullptr},
      {"an escape no parser takes", R"({"args":{"secret":"a\qb"}})", nullptr},
      {"a lone surrogate", R"({"args":{"secret":"\ud800x"}})", nullptr},
      {"bytes that are not UTF-8", "{\"args\":{\"secret\":\"a\xff\"}}", nullptr},
      {"not an object", R"(["args",{"secret":"x"}])", nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    auto secret = take_call_secret(text);
    // The pointer decides, not the content: null expects no secret and an untouched text, while ""
    // (the "empty" case) still expects a secret object, one whose view is empty.
    if (!c.secret) {
      EXPECT_EQ(secret, nullptr);
      EXPECT_EQ(text, c.text);
      continue;
    }
    ASSERT_NE(secret, nullptr);
    EXPECT_EQ(secret->view(), c.secret);
    // Nothing moved; what is left parses, with "" in the secret's place and the rest as it was.
    EXPECT_EQ(text.size(), c.text.size());
    auto before = parse_json(c.text), after = parse_json(text);
    ASSERT_TRUE(before && after) << text;
    // The key must stay with an empty string as its value. Both sides then lose it, so the
    // comparison that follows covers the other members alone.
    EXPECT_EQ((*after)["args"]["secret"], "");
    (*before)["args"].erase("secret");
    (*after)["args"].erase("secret");
    EXPECT_EQ(*after, *before);
    // Searching for an empty string finds it at position 0, so the empty case would fail this
    // check.
    if (*c.secret) {
      EXPECT_EQ(text.find(c.secret), std::string::npos) << text;
    }
  }
}

TEST(CallSecret, CommandsReadItAsTheirSecretArgument) {
  Dispatcher d;
  d.add("login", false, [](ArgReader& a) {
    // The brackets tell a secret that is present but empty, "[]", from an absent one, "none".
    auto s = a.opt_secret();
    return answer_text(s ? "[" + std::string(s->view()) + "]" : "none");
  });
  NoHost host;
  auto call = [&](std::string text) {
    CallPayload p;
    // take_call_secret changes text, so it must run before the next line parses it.
    p.secret = take_call_secret(text);
    p.value = (*parse_json(text))["args"];
    Answer got;
    d.dispatch("login", p, host, [&](Answer a) { got = std::move(a); });
    return (got.ok ? "ok " : "err ") + got.json;
  };
  EXPECT_EQ(call(R"({"args":{"secret":"pw"}})"), R"(ok "[pw]")");
  EXPECT_EQ(call(R"({"args":{"secret":null}})"), R"(ok "none")");
  EXPECT_EQ(call(R"({"args":{}})"), R"(ok "none")");
  // The cut leaves a number where it is, so the complaint comes from opt_secret reading the 7 in
  // the parsed args.
  EXPECT_EQ(call(R"({"args":{"secret":7}})"),
            "err invalid args `secret` for command `login`: invalid type: integer `7`, expected a string");
  // A payload built without the cut (as a caller in the core may) reads the same.
  CallPayload p;
  p.value = json{{"secret", "direct"}};
  Answer got;
  d.dispatch("login", p, host, [&](Answer a) { got = std::move(a); });
  EXPECT_EQ(got.json, R"("[direct]")");
}
