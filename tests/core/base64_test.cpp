/*
 * Checks that base64 decoding undoes encoding for lengths 0 to 299, and that a line break is
 * skipped but a foreign character refused.
 */
#include "core/base64.hpp"

#include <gtest/gtest.h>

using namespace velto;

TEST(Base64, RoundTripsEveryLengthAndRejectsGarbage) {
  std::string data;
  for (int i = 0; i < 300; ++i) {
    auto enc = base64_encode(data);
    EXPECT_EQ(enc.size() % 4, 0u);
    auto dec = base64_decode(enc);
    ASSERT_TRUE(dec);
    EXPECT_EQ(*dec, data);
    // The values wrap past 255, so bytes with the high bit set occur too.
    data += static_cast<char>(i * 7);
  }
  EXPECT_EQ(base64_encode("foob"), "Zm9vYg==");
  EXPECT_EQ(*base64_decode("Zm9v\nYmFy"), "foobar");
  EXPECT_FALSE(base64_decode("Zm9v*"));
}
