/*
 * Checks the JSON helpers whose exact text others see: how a value is named in an argument error,
 * and how values and strings are written out. Invalid UTF-8 must come out as U+FFFD instead of an
 * exception.
 */
#include "core/json_util.hpp"
#include "core/text.hpp"

#include <gtest/gtest.h>

using namespace velto;

TEST(JsonUtil, DescribesValuesAsArgumentErrorsNameThem) {
  struct Case {
    const char* json;
    const char* text;
  };
  Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"-1", "integer `-1`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"3.0", "floating point `3.0`"},
      {"1.5", "floating point `1.5`"},
      {"1e3", "floating point `1000.0`"},
      {"\"3\"", "string \"3\""},
      {"\"a\\\"b\\\\c\\n\"", "string \"a\\\"b\\\\c\\n\""},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) {
    auto j = parse_json(c.json);
    ASSERT_TRUE(j) << c.json;
    // Numbers are named by their parsed type and value, not as typed: 1e3 reads "1000.0".
    EXPECT_EQ(describe_value(*j), c.text) << c.json;
  }
}

TEST(JsonUtil, DumpNeverThrowsAndKeepsNonAscii) {
  json j = {{"b", "ñ\x01"}, {"a", std::string("bad\xFF")}};
  EXPECT_EQ(dump(j), "{\"a\":\"bad\xEF\xBF\xBD\",\"b\":\"ñ\\u0001\"}");
  ojson o;
  o["z"] = 1;
  o["a"] = nullptr;
  EXPECT_EQ(dump(o), "{\"z\":1,\"a\":null}");
  EXPECT_FALSE(parse_json("{not json"));
}

TEST(JsonUtil, StringLiteralMatchesTheSerializer) {
  for (std::string s : {std::string(""), std::string("plain"), std::string("q\"b\\s/\n\r\t\b\f\x01\x1f ñ€😀"),
                        std::string("bad\xFF\xC0x"), std::string("\x7f")}) {
    // The library's dump throws on invalid UTF-8, so the expected side is repaired with utf8_lossy
    // first.
    EXPECT_EQ(json_string(s), json(utf8_lossy(s)).dump()) << s;
  }
}
