#include "ollama/ollama_api.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "standin.hpp"

using namespace velto;
using namespace velto::test;
using namespace std::chrono_literals;

namespace {

// With a real status the text is a fixed prefix plus the body's `error` when that is a string in
// an object, otherwise the body itself. Status 0 stands for no HTTP answer, and the transport
// message is used alone. Invalid UTF-8 in the body, such as \xff, becomes the replacement
// character U+FFFD.
TEST(OllamaErrorText, StatusAndTransportTexts) {
  struct Case {
    long status;
    std::string body, message, want;
  };
  const std::vector<Case> cases = {
      {404, "{\"error\":\"model 'x' not found\"}", "", "Ollama respondió 404: model 'x' not found"},
      {500, "{\"error\":{\"code\":1}}", "", "Ollama respondió 500: {\"error\":{\"code\":1}}"},
      {502, "[\"error\"]", "", "Ollama respondió 502: [\"error\"]"},
      {503, "bad \xff gateway", "", "Ollama respondió 503: bad \xef\xbf\xbd gateway"},
      {400, "", "", "Ollama respondió 400: "},
      {0, "", "Couldn't connect to server", "Couldn't connect to server"},
  };
  // HttpFailure takes the message before the body, the reverse of Case, so the two must not be
  // swapped here: both are strings and the compiler would accept it.
  for (const auto& c : cases) EXPECT_EQ(ollama_error_text(HttpFailure{c.status, c.message, c.body}), c.want);
}

TEST(OllamaModelParsing, TagEntriesAndContextLength) {
  auto entry = [](const char* text) { return parse_ollama_model(*parse_json(text)); };
  // Both `name` and `model` are text here, and `name` wins.
  auto full = entry(R"({"name":"llama3:8b","model":"other","size":4661224676,
                        "details":{"parameter_size":"8.0B","family":"llama"}})");
  ASSERT_TRUE(full);
  EXPECT_EQ(dump(to_json(*full)),
            R"({"name":"llama3:8b","size":4661224676,"parameterSize":"8.0B","family":"llama"})");
  // Bad fields don't lose the entry: a `name` that is not text gives way to `model`, a negative
  // size becomes 0 and a numeric family becomes null.
  EXPECT_EQ(dump(to_json(*entry(R"({"name":5,"model":"qwen","size":-1,"details":{"family":3}})"))),
            R"({"name":"qwen","size":0,"parameterSize":null,"family":null})");
  // An entry with neither `name` nor `model` is rejected, however complete the rest is, and so is
  // one that is not an object.
  EXPECT_FALSE(entry(R"({"size":5,"details":{"family":"llama"}})"));
  EXPECT_FALSE(entry(R"("llama3")"));
}

// The value must be a non-negative integer under a key with a prefix before `.context_length`. The
// search doesn't go on after a bad value: with "a" holding text and "b" holding 4096, the answer
// is nullopt. 4096.0 is refused because it parses as a float, and the bare key because it has no
// prefix.
TEST(OllamaModelParsing, ContextLengthTable) {
  struct Case {
    const char* info;
    std::optional<std::uint64_t> want;
  };
  const std::vector<Case> cases = {
      {R"({"general.architecture":"llama","llama.context_length":8192})", 8192},
      {R"({"b.context_length":4096,"a.context_length":"x"})", std::nullopt},  // first in key order wins
      {R"({"a.context_length":-1})", std::nullopt},
      {R"({"a.context_length":4096.0})", std::nullopt},
      {R"({"context_length":4096})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([1])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(context_length_of(*parse_json(c.info)), c.want) << c.info;
}

TEST(OllamaShow, AsksForTheModelAndReadsItsAnswer) {
  // `show` holds answers by model name, while `routes` fixes the answer for a full path. Adding
  // /html to the base address therefore reaches a web page where /api/show is expected.
  StandIn server(json{{"show",
                       {{"llama3",
                         {{"capabilities", json::array({"completion", 7, "tools", "thinking"})},
                          {"model_info", {{"general.architecture", "llama"}, {"llama.context_length", 131072}}}}},
                        {"bare", json::object()}}},
                      {"routes", {{"/html/api/show", {{"body", "<html>hola</html>"}, {"content_type", "text/html"}}}}}});
  auto info = fetch_ollama_model_info(default_http_client(), server.base(), "llama3");
  ASSERT_TRUE(info) << info.error();
  // The 7 among the capabilities is not text and is left out; the others keep their order.
  EXPECT_EQ(dump(to_json(*info)), R"({"capabilities":["completion","tools","thinking"],"contextLength":131072})");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["path"], "/api/show");
  EXPECT_EQ(reqs[0]["body"], R"({"model":"llama3"})");
  EXPECT_EQ(reqs[0]["headers"]["content-type"], "application/json");

  auto bare = fetch_ollama_model_info(default_http_client(), server.base(), "bare");
  ASSERT_TRUE(bare);
  // An empty object is a valid answer: missing fields give an empty list and null, not a failure.
  EXPECT_EQ(dump(to_json(*bare)), R"({"capabilities":[],"contextLength":null})");

  auto missing = fetch_ollama_model_info(default_http_client(), server.base(), "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Ollama respondió 404: model 'nope' not found");

  auto html = fetch_ollama_model_info(default_http_client(), server.base() + "/html", "llama3");
  ASSERT_FALSE(html);
  EXPECT_EQ(html.error(), "invalid JSON");  // the JSON reader's text, not an HTTP failure
}

TEST(OllamaStatus, ReportsVersionAndModels) {
  StandIn server(json{{"version", "0.6.2"},
                      {"models", json::parse(R"([
                        {"name":"llama3:8b","size":4661224676,"details":{"parameter_size":"8.0B","family":"llama"}},
                        {"model":"qwen3:4b"},
                        {"size":5},
                        "junk"])")}});
  // The trailing slash must not be doubled when the path is added; the recorded paths below begin
  // with a single one.
  auto s = ollama_status(default_http_client(), server.base() + "/");
  // Four entries go in and two come out. The one with just a size has no name and "junk" is no
  // object, so both are skipped without failing the list.
  EXPECT_EQ(dump(to_json(s)),
            R"({"reachable":true,"version":"0.6.2","models":[)"
            R"({"name":"llama3:8b","size":4661224676,"parameterSize":"8.0B","family":"llama"},)"
            R"({"name":"qwen3:4b","size":0,"parameterSize":null,"family":null}],"detail":null,"error":null})");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0]["path"], "/api/version");
  EXPECT_EQ(reqs[1]["path"], "/api/tags");
  EXPECT_EQ(reqs[1]["method"], "GET");
}

TEST(OllamaStatus, FollowsFiveRedirectsAndIgnoresProxySettings) {
  json routes = json::object();
  // /r0 -> /r1 -> ... -> /r5 -> the real version: five redirects.
  for (int i = 0; i < 5; ++i)
    routes["/r" + std::to_string(i) + "/api/version"] = {{"status", 302},
                                                         {"location", "/r" + std::to_string(i + 1) + "/api/version"}};
  routes["/r5/api/version"] = {{"status", 307}, {"location", "/api/version"}};
  routes["/loop/api/version"] = {{"status", 302}, {"location", "/loop/api/version"}};
  StandIn server(json{{"version", "0.6.2"}, {"routes", routes}});

  ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(closed_port())).c_str(), 1);
  ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
  // From /r1 there are five redirects: four between the numbered routes, then the 307 to
  // /api/version. Starting at /r0 adds a sixth, which is over the limit.
  auto five = ollama_status(default_http_client(), server.base() + "/r1");
  auto six = ollama_status(default_http_client(), server.base() + "/r0");
  auto loop = ollama_status(default_http_client(), server.base() + "/loop");
  ::unsetenv("http_proxy");
  ::unsetenv("ALL_PROXY");

  // Success also shows that the proxy settings were ignored, since http_proxy names a closed port
  // and a request sent there could not reach the version.
  EXPECT_TRUE(five.reachable) << five.detail.value_or("");
  EXPECT_EQ(five.version, "0.6.2");
  EXPECT_FALSE(six.reachable);
  EXPECT_FALSE(loop.reachable);
  ASSERT_TRUE(loop.detail);
  EXPECT_NE(loop.detail->find("redirect"), std::string::npos) << *loop.detail;
}

TEST(OllamaStatus, EveryFailureStaysInsideTheAnswer) {
  StandIn server(json{{"routes",
                       {{"/tagsdown/api/tags", {{"status", 500}, {"json", {{"error", "boom"}}}}},
                        {"/tagsdown/api/version", {{"json", {{"version", 3}}}}},
                        {"/html/api/version", {{"body", "<html>"}, {"content_type", "text/html"}}},
                        {"/slow/api/version", {{"hang", true}}}}}});
  OllamaLimits limits;
  limits.status_total = 300ms;
  HttpClient& http = default_http_client();

  // The model list fails: still reachable, no models; a version that is not text is null.
  EXPECT_EQ(dump(to_json(ollama_status(http, server.base() + "/tagsdown", limits))),
            R"({"reachable":true,"version":null,"models":[],"detail":null,"error":null})");

  // The version request fails: unreachable with the reason.
  for (const std::string& base : {server.base() + "/html", server.base() + "/slow",
                                  "http://127.0.0.1:" + std::to_string(closed_port())}) {
    SCOPED_TRACE(base);
    // The three addresses fail in different ways: a page that is not JSON, an answer that doesn't
    // come in time and a port with no listener. All of them fill `detail` and leave `error` null.
    auto s = ollama_status(http, base, limits);
    EXPECT_FALSE(s.reachable);
    EXPECT_FALSE(s.version);
    EXPECT_TRUE(s.models.empty());
    ASSERT_TRUE(s.detail);
    EXPECT_FALSE(s.detail->empty());
    EXPECT_FALSE(s.error);
  }

  // A refused address makes no request.
  const auto before = server.requests().size();
  // A refused address is the reverse of the failures above: `error` holds the reason and `detail`
  // stays null.
  EXPECT_EQ(dump(to_json(ollama_status(http, std::string("https://127.0.0.1:1")))),
            R"({"reachable":false,"version":null,"models":[],"detail":null,)"
            R"("error":"Velto solo se conecta a Ollama por http://"})");
  EXPECT_EQ(server.requests().size(), before);
}

}  // namespace
