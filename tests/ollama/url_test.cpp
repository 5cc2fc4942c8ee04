/*
 * Checks normalize_ollama_url with a table of inputs, each giving either a base address or an
 * exact error text. Absent, blank or slash-only input gives the default local address; other
 * accepted input loses its outer white space and trailing slashes but keeps its letter case and
 * path.
 */
#include "ollama/ollama_url.hpp"

#include <gtest/gtest.h>

using namespace velto;

namespace {

const char* kHttps = "Velto solo se conecta a Ollama por http://";
const char* kNotHttp = "La dirección debe empezar por http://";

struct UrlCase {
  std::optional<std::string> in;
  std::string base;   // expected base, or empty
  std::string error;  // expected error, or empty
};

TEST(NormalizeOllamaUrl, Table) {
  const std::vector<UrlCase> cases = {
      {std::nullopt, "http://localhost:11434", ""},
      {"", "http://localhost:11434", ""},
      {" \t\n\u3000", "http://localhost:11434", ""},
      {"///", "http://localhost:11434", ""},
      {"  http://127.0.0.1:8080//  ", "http://127.0.0.1:8080", ""},
      {"http://Box.Local:11434/ollama/", "http://Box.Local:11434/ollama", ""},
      {"http://localhost:11434", "http://localhost:11434", ""},
      {"https://localhost:11434", "", kHttps},
      {"https://", "", kNotHttp},
      {"http://", "", kNotHttp},
      {"HTTP://localhost", "", kNotHttp},
      {"Https://localhost", "", kNotHttp},
      {"ftp://localhost", "", kNotHttp},
      {"localhost:11434", "", kNotHttp},
      {"http://local host", "", kNotHttp},
      {"http://localhost\u00a0:1", "", kNotHttp},
      {"http://localhost\x01", "", kNotHttp},
      {"http://localhost\x7f", "", kNotHttp},
      {"http://localhost\u0085x", "", kNotHttp},
      {"http://localhost\u009fx", "", kNotHttp},
  };
  for (const auto& c : cases) {
    auto r = normalize_ollama_url(c.in);
    SCOPED_TRACE(c.in.value_or("<absent>"));
    // The ASSERT in each branch comes first because reading the value or the error is only
    // meaningful in the matching state.
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, c.base);
    } else {
      ASSERT_FALSE(r.ok()) << *r;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

}  // namespace
