#include "ollama/ollama_streams.hpp"

#include <gtest/gtest.h>

#include "../fixtures/wait.hpp"
#include "recording_channel.hpp"
#include "standin.hpp"

using namespace velto;
using namespace velto::test;
using namespace std::chrono_literals;

namespace {

// The end marker is a message of its own, whereas the error marker is a prefix with the error text
// following it in the same message.
const std::string kEnd = "__VELTO_END__";
const std::string kErr = "__VELTO_ERROR__";

// Builds a chat request whose "standin" member tells the server which status to answer with and
// which steps to play. This works because the request body reaches the server unchanged.
json script(json steps, int status = 200) {
  return {{"model", "m"}, {"stream", true}, {"standin", {{"status", status}, {"steps", std::move(steps)}}}};
}

// Waits until this process is back to `threads` threads and `sockets` sockets.
bool back_to(int threads, int sockets, std::chrono::milliseconds timeout = 3s) {
  // Uses "at most" rather than "equal", so the wait also succeeds if a thread or socket counted in
  // the baseline has closed in the meantime.
  return velto::testing::wait_until([&] { return thread_count() <= threads && socket_count() <= sockets; }, timeout);
}

// Waits until no stream is registered.
bool drained(const OllamaStreams& streams) {
  return velto::testing::wait_until([&] { return streams.size() == 0; }, 3s);
}

// Runs one stream to its end (or the time-out) and gives its messages.
std::vector<std::string> run(OllamaStreams& streams, const std::string& base, const json& body) {
  auto ch = std::make_shared<RecordingChannel>();
  streams.start(base, body, ch);
  // A time-out marks the test as failed but does not stop it, so the caller still gets the
  // messages that came and can show them in its own check.
  EXPECT_TRUE(ch->wait_for(kEnd, 20s));
  return ch->texts();
}

TEST(OllamaChatStream, ForwardsNonBlankLinesInOrderThenEnds) {
  StandIn server(json{{"show", {{"llama3", json::object()}}}});
  OllamaStreams streams;
  // Blank lines are dropped, but the spaces around "b" are kept. "c\r\n\r\n" gives just "c", the
  // JSON split by the pause arrives as one message, and "last" is forwarded although no line feed
  // ends it.
  json body = script({{{"line", "a"}},
                      {{"line", ""}},
                      {{"line", " \t "}},
                      {{"line", "  b  "}},
                      {{"raw", "c\r\n\r\n"}},
                      {{"raw", "{\"message\":{\"content\":\"h\xc3\xa9"}},
                      {{"pause_ms", 50}},
                      {{"raw", "\"}}\n"}},
                      {{"raw", "last"}}});
  body["messages"] = json::array({{{"role", "user"}, {"content", "dime algo \xe2\x9c\x93"}}});
  EXPECT_EQ(run(streams, server.base(), body),
            (std::vector<std::string>{"a", "  b  ", "c", "{\"message\":{\"content\":\"h\xc3\xa9\"}}", "last", kEnd}));

  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["method"], "POST");
  EXPECT_EQ(reqs[0]["path"], "/api/chat");
  EXPECT_EQ(reqs[0]["headers"]["content-type"], "application/json");
  EXPECT_EQ(reqs[0]["body"], dump(body));  // passed through as compact JSON, untouched

  // An ordinary model stream, then the map is empty again.
  auto lines = run(streams, server.base(), json{{"model", "llama3"}, {"messages", json::array()}});
  // Four lines from the model and the end marker; the line at index 3 is the one that carries
  // "done".
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(parse_json(lines[3])->at("done"), true);
  EXPECT_EQ(lines[4], kEnd);
  // The end message can be seen before the stream has left the map, so the size is polled rather
  // than read once.
  EXPECT_TRUE(drained(streams));
}

TEST(OllamaChatStream, FailuresEndWithOneErrorLineThenTheEnd) {
  StandIn server(json{{"show", {{"llama3", json::object()}}},
                      {"routes", {{"/hang/api/chat", {{"hang", true}}},
                                  {"/html/api/chat",
                                   {{"body", "<html>\n\n<body>x</body>\n</html>"}, {"content_type", "text/html"}}}}}});
  OllamaLimits limits;
  // Keeps the hanging case short, and is also the number that its expected error text must
  // contain.
  limits.chat_read = 300ms;
  OllamaStreams streams(default_http_client(), limits);
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port());

  struct Case {
    const char* what;
    std::string base;
    json body;
    std::vector<std::string> want;  // exact messages; a trailing "*" matches any error text
  };
  // An "error" member that is a string becomes the error text, while {"error":5} is shown as the
  // whole body. The bytes c3 28 are invalid because c3 needs a continuation byte after it, so that
  // line and the later "never" are not sent. An unfinished line is dropped when the connection
  // breaks, unlike "last" in the test above, where the reply ended normally. A success status with
  // HTML is forwarded line by line like any other text.
  const std::vector<Case> cases = {
      {"unknown model", server.base(), json{{"model", "nope"}},
       {kErr + "Ollama respondió 404: model \"nope\" not found, try pulling it first", kEnd}},
      {"error status with a plain body", server.base(), script({{{"raw", "boom"}}}, 500),
       {kErr + "Ollama respondió 500: boom", kEnd}},
      {"error member that is not a string", server.base(), script({{{"raw", "{\"error\":5}"}}}, 400),
       {kErr + "Ollama respondió 400: {\"error\":5}", kEnd}},
      {"invalid UTF-8", server.base(), script({{{"line", "ok"}}, {{"hex", "c3280a"}}, {{"line", "never"}}}),
       {"ok", kErr + "stream did not contain valid UTF-8", kEnd}},
      {"half a line, then the connection drops", server.base(),
       script({{{"line", "a"}}, {{"raw", "half"}}, {{"close", true}}}), {"a", kErr + "*", kEnd}},
      {"server refuses", refused, json::object(), {kErr + "*", kEnd}},
      {"server never answers", server.base() + "/hang", json::object(),
       {kErr + "Operation timed out: no data received for 300 milliseconds", kEnd}},
      {"HTML with a success status", server.base() + "/html", json::object(),
       {"<html>", "<body>x</body>", "</html>", kEnd}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = run(streams, c.base, c.body);
    // Stops here on a size mismatch, because the loop indexes both lists with the same counter.
    ASSERT_EQ(got.size(), c.want.size()) << ::testing::PrintToString(got);
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (c.want[i] == kErr + "*") {
        // rfind with position 0 can only match at the start, so this is a prefix test; the next
        // check requires some text after the marker.
        EXPECT_EQ(got[i].rfind(kErr, 0), 0u) << got[i];
        EXPECT_GT(got[i].size(), kErr.size());
      } else {
        EXPECT_EQ(got[i], c.want[i]);
      }
    }
  }
}

TEST(OllamaChatStream, OverlongLineEndsTheStreamWithoutGrowing) {
  StandIn server;
  OllamaStreams streams;
  // 100 << 20 is 104857600 bytes, more than six times the 16777216-byte limit. The stream must
  // fail within that line, so "x" is not forwarded.
  auto got = run(streams, server.base(), script({{{"line", "first"}}, {{"big", 100 << 20}}, {{"line", "x"}}}));
  EXPECT_EQ(got, (std::vector<std::string>{"first", kErr + "response line longer than 16777216 bytes", kEnd}));
}

TEST(OllamaChatStream, CancelStopsTheTransferAndSendsNothingMore) {
  StandIn server;
  OllamaStreams streams;
  // Counted after the server and the streams object exist, so whatever they hold for themselves
  // belongs to the baseline.
  const int threads = thread_count(), sockets = socket_count();

  // Before the first line: nothing at all is sent.
  auto before = std::make_shared<RecordingChannel>();
  auto id = streams.start(server.base(), script({{{"pause_ms", 30000}}, {{"line", "late"}}}), before);
  streams.cancel(id);
  EXPECT_TRUE(back_to(threads, sockets));
  EXPECT_TRUE(before->texts().empty());

  // After some lines: no further line, no error line, no end line, and the
  // 30-second pause is not waited out.
  auto during = std::make_shared<RecordingChannel>();
  id = streams.start(server.base(), script({{{"line", "a"}}, {{"line", "b"}}, {{"pause_ms", 30000}}, {{"line", "c"}}}),
                     during);
  // Once "b" has come, the server is in its 30-second pause, so the stream is surely still
  // registered when its size is read.
  ASSERT_TRUE(during->wait_for("b"));
  EXPECT_EQ(streams.size(), 1u);
  streams.cancel(id);
  // Cancel takes the stream off the map before it returns, while its thread and socket may need a
  // little longer, hence the polling that follows. That polling gives up after 3 seconds, far less
  // than the pause.
  EXPECT_EQ(streams.size(), 0u);
  EXPECT_TRUE(back_to(threads, sockets));
  EXPECT_EQ(during->texts(), (std::vector<std::string>{"a", "b"}));

  // Ids never handed out, or already cancelled, change nothing.
  streams.cancel(id);
  streams.cancel(999999);
}

TEST(OllamaChatStream, PageGoneStopsReading) {
  StandIn server;
  OllamaStreams streams;
  const int threads = thread_count(), sockets = socket_count();
  // This channel records each text but answers false, as if the page had closed. The refused "a"
  // ends the stream during the pause, so "b" is not read, yet the end marker is still sent.
  auto gone = std::make_shared<RecordingChannel>(false);
  streams.start(server.base(), script({{{"line", "a"}}, {{"pause_ms", 30000}}, {{"line", "b"}}}), gone);
  EXPECT_TRUE(back_to(threads, sockets));
  // Compared only after the thread count has dropped back, when nothing is left to add a message.
  EXPECT_EQ(gone->texts(), (std::vector<std::string>{"a", kEnd}));
  EXPECT_TRUE(drained(streams));
}

}  // namespace
