/*
 * Calls the Ollama commands by name through a Dispatcher and checks the exact JSON or error text
 * that comes back. Each call packs its arguments into a payload and waits for the answer callback,
 * while streamed chat lines go to a recording channel handed out by a fake host. The dispatcher is
 * shared by the whole suite, so anything the commands keep may carry over between tests, but the
 * host is new for each one.
 */
#include "ollama/ollama_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "recording_channel.hpp"
#include "standin.hpp"

using namespace velto;
using namespace velto::test;

namespace {

class TestHost : public AppHost {
 public:
  ChannelPtr channel(std::uint32_t id) override {
    auto ch = std::make_shared<RecordingChannel>();
    // Asking for the same id again replaces the stored recorder, so the map shows the latest chat
    // on that channel.
    channels[id] = ch;
    return ch;
  }
  void emit(const std::string&, const json&) override {}
  Result<std::filesystem::path> data_folder() override {
    // A set error wins over `folder`, so a test can make the lookup fail without clearing the
    // path.
    if (folder_error) return make_error(*folder_error);
    return folder;
  }

  std::map<std::uint32_t, std::shared_ptr<RecordingChannel>> channels;
  std::filesystem::path folder;
  std::optional<std::string> folder_error;
};

class OllamaCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dispatcher_ = new Dispatcher();
    register_ollama_commands(*dispatcher_);
  }

  // Makes the callback style blocking: the callback fulfils the promise, on whichever thread it
  // runs, and get() waits for it without a time limit. The callback refers to the local promise,
  // so it has to run before this method returns, and just once, because a second set_value throws.
  Answer call(const std::string& name, json args) {
    std::promise<Answer> p;
    auto f = p.get_future();
    CallPayload payload;
    payload.value = std::move(args);
    EXPECT_TRUE(dispatcher_->dispatch(name, payload, host_, [&](Answer a) { p.set_value(std::move(a)); }));
    return f.get();
  }

  static Dispatcher* dispatcher_;
  TestHost host_;
};
Dispatcher* OllamaCommands::dispatcher_ = nullptr;

// Marks a success as "<ok ...>", so an unexpected one can't match an error text and its JSON shows
// up in the failure message.
std::string err(const Answer& a) { return a.ok ? "<ok " + a.json + ">" : a.json; }

// Each call repairs the argument that stopped the one before, which brings the next check to
// light. The https address is wrong from the second call on, yet it is reported only once `body`
// and `onEvent` have been read. A null `body` counts as present.
TEST_F(OllamaCommands, ChatReadsItsArgumentsInOrderAndChecksTheAddressLast) {
  EXPECT_EQ(err(call("ollama_chat", {{"baseUrl", 5}})),
            "invalid args `baseUrl` for command `ollama_chat`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(err(call("ollama_chat", {{"baseUrl", "https://x"}})),
            "invalid args `body` for command `ollama_chat`: command ollama_chat missing required key body");
  EXPECT_EQ(err(call("ollama_chat", {{"baseUrl", "https://x"}, {"body", nullptr}, {"onEvent", "1"}})),
            "invalid channel value `1`, expected a string in the `__CHANNEL__:ID` format");
  EXPECT_EQ(err(call("ollama_chat", {{"baseUrl", "https://x"}, {"body", nullptr}, {"onEvent", "__CHANNEL__:1"}})),
            "Velto solo se conecta a Ollama por http://");
  EXPECT_EQ(err(call("ollama_chat", {{"baseUrl", "x"}, {"body", nullptr}, {"onEvent", "__CHANNEL__:1"}})),
            "La dirección debe empezar por http://");
}

TEST_F(OllamaCommands, ChatStreamsToItsChannelAndIdsAreNotUsedUpByRefusals) {
  StandIn server(json{{"show", {{"llama3", json::object()}}}});
  json args = {{"baseUrl", server.base()}, {"body", {{"model", "llama3"}}}, {"onEvent", "__CHANNEL__:7"}};
  Answer first = call("ollama_chat", args);
  ASSERT_TRUE(first.ok) << first.json;
  // The command's answer holds just the chat's id; the stream goes on separately. Its end marker
  // must arrive before the texts are counted.
  ASSERT_TRUE(host_.channels[7]->wait_for("__VELTO_END__"));
  EXPECT_EQ(host_.channels[7]->texts().size(), 5u);

  // This address is refused, and a refusal must not take an id. If the first chat got 1, the next
  // accepted one gets 2, not 3.
  call("ollama_chat", {{"baseUrl", "ftp://x"}, {"body", 1}, {"onEvent", "__CHANNEL__:8"}});
  Answer second = call("ollama_chat", args);
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(std::stoull(second.json), std::stoull(first.json) + 1);
  ASSERT_TRUE(host_.channels[7]->wait_for("__VELTO_END__"));

  // Cancelling an id that no chat has is not an error. 4000000000 is above the signed 32-bit range
  // but fits in a u32, while -1 is refused when the arguments are read.
  EXPECT_EQ(call("ollama_cancel", {{"id", 4000000000u}}).json, "null");
  EXPECT_EQ(err(call("ollama_cancel", {{"id", -1}})),
            "invalid args `id` for command `ollama_cancel`: invalid value: integer `-1`, expected u32");
}

TEST_F(OllamaCommands, StatusAndShowAnswerRecordsOrErrors) {
  StandIn server(json{{"version", "0.6.2"}, {"show", {{"llama3", {{"capabilities", {"completion"}}}}}}});
  EXPECT_EQ(call("ollama_status", {{"baseUrl", server.base()}}).json,
            R"({"reachable":true,"version":"0.6.2","models":[],"detail":null,"error":null})");
  // Status reports a bad address inside a normal record, whereas show, further down, answers with
  // the bare error text. The prefix alone is not enough: the space makes this address invalid.
  EXPECT_EQ(call("ollama_status", {{"baseUrl", "http://a b"}}).json,
            R"({"reachable":false,"version":null,"models":[],"detail":null,)"
            R"("error":"La dirección debe empezar por http://"})");
  EXPECT_EQ(call("ollama_show", {{"baseUrl", server.base()}, {"model", "llama3"}}).json,
            R"({"capabilities":["completion"],"contextLength":null})");
  // The missing `model` is reported before the https address, the same order as for chat.
  EXPECT_EQ(err(call("ollama_show", {{"baseUrl", "https://x"}})),
            "invalid args `model` for command `ollama_show`: command ollama_show missing required key model");
  EXPECT_EQ(err(call("ollama_show", {{"baseUrl", "https://x"}, {"model", "m"}})),
            "Velto solo se conecta a Ollama por http://");
}

TEST_F(OllamaCommands, PruneUsesTheDataFolder) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/velto-prune-cmd-XXXXXX";
  host_.folder = ::mkdtemp(tmpl);
  std::ofstream(host_.folder / "local-chat-a1.json") << "{}";
  std::ofstream(host_.folder / "local-chat-b2.json") << "{}";
  // Without the local-chat- prefix this file is no candidate for pruning, though its id is not in
  // `keep` either.
  std::ofstream(host_.folder / "other.json") << "{}";

  EXPECT_EQ(err(call("local_chats_prune", {{"keep", {"a1", 1}}})),
            "invalid args `keep` for command `local_chats_prune`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(err(call("local_chats_prune", {{"keep", "a1"}})),
            "invalid args `keep` for command `local_chats_prune`: invalid type: string \"a1\", expected a sequence");
  EXPECT_EQ(err(call("local_chats_prune", json::object())),
            "invalid args `keep` for command `local_chats_prune`: command local_chats_prune missing required key keep");
  // The answer counts the removed files. Just b2 goes, which also shows that the three refused
  // calls above had removed nothing.
  EXPECT_EQ(call("local_chats_prune", {{"keep", {"a1"}}}).json, "1");
  EXPECT_TRUE(std::filesystem::exists(host_.folder / "local-chat-a1.json"));
  EXPECT_TRUE(std::filesystem::exists(host_.folder / "other.json"));

  host_.folder_error = "no home folder";
  // An empty `keep` would prune each chat file, so a1 still being there shows that the folder
  // error stopped the command first.
  EXPECT_EQ(err(call("local_chats_prune", {{"keep", json::array()}})), "no home folder");
  EXPECT_TRUE(std::filesystem::exists(host_.folder / "local-chat-a1.json"));

  host_.folder_error.reset();
  // This subfolder is never created, and a missing data folder means nothing to prune: the answer
  // is 0, not an error. Its parent is the temporary folder, which is what the last line removes.
  host_.folder /= "not-yet";
  EXPECT_EQ(call("local_chats_prune", {{"keep", json::array()}}).json, "0");
  std::filesystem::remove_all(host_.folder.parent_path());
}

}  // namespace
