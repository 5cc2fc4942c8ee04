/*
 * Runs a table of JSON texts through `read_remote` and compares either the target and port or the
 * exact error text. Objects and two-element arrays are both accepted forms.
 */
#include "remote/remote.hpp"

#include <gtest/gtest.h>

using namespace velto;

TEST(ReadRemote, Table) {
  struct Case {
    const char* json;
    bool ok;
    // Holds the expected target when `ok` is true and the expected error otherwise; `port` is
    // compared only in the first case.
    std::string target_or_error;
    std::optional<std::uint16_t> port;
  };
  // In the object form an absent port equals null and unknown keys are ignored, while the array
  // form needs both elements. A port of 70000 is reported even though the target is missing too.
  Case cases[] = {
      {R"({"target":"h"})", true, "h", std::nullopt},
      {R"({"target":"h","port":null})", true, "h", std::nullopt},
      {R"({"target":"u@h","port":2222,"name":"x"})", true, "u@h", 2222},
      {R"({"target":"","port":0})", true, "", 0},
      {R"({"port":22})", false, "missing field `target`", {}},
      {R"({"port":70000})", false, "invalid value: integer `70000`, expected u16", {}},
      {R"({"port":-1,"target":"h"})", false, "invalid value: integer `-1`, expected u16", {}},
      {R"({"target":"h","port":22.0})", false, "invalid type: floating point `22.0`, expected u16", {}},
      {R"({"target":"h","port":"22"})", false, "invalid type: string \"22\", expected u16", {}},
      {R"({"target":5})", false, "invalid type: integer `5`, expected a string", {}},
      {R"(["h",2222])", true, "h", 2222},
      {R"(["h",null])", true, "h", std::nullopt},
      {R"([])", false, "invalid length 0, expected struct Remote with 2 elements", {}},
      {R"(["h"])", false, "invalid length 1, expected struct Remote with 2 elements", {}},
      {R"(["h",2222,true])", false, "invalid length 3, expected fewer elements in array", {}},
      {R"(null)", false, "invalid type: null, expected struct Remote", {}},
      {R"("h")", false, "invalid type: string \"h\", expected struct Remote", {}},
  };
  for (const auto& c : cases) {
    // The parse result is used unchecked, so each row must be valid JSON.
    auto r = read_remote(*parse_json(c.json));
    // Must stop the test on a mismatch, because the lines below read the value or the error
    // according to `c.ok`.
    ASSERT_EQ(r.ok(), c.ok) << c.json;
    if (c.ok) {
      EXPECT_EQ(r->target, c.target_or_error) << c.json;
      EXPECT_EQ(r->port, c.port) << c.json;
    } else {
      EXPECT_EQ(r.error(), c.target_or_error) << c.json;
    }
  }
}
