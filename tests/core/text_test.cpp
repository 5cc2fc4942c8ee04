#include "core/text.hpp"

#include <gtest/gtest.h>

using namespace velto;

TEST(Utf8, ValidationAndLossyDecoding) {
  struct Case {
    std::string in;
    bool valid;
    std::string lossy;
  };
  const std::string R = "\xEF\xBF\xBD";
  std::vector<Case> cases = {
      {"plain", true, "plain"},
      {"ñandú €", true, "ñandú €"},
      {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {"a\xFF" "b", false, "a" + R + "b"},
      {"\xC0\xAF", false, R + R},                      // overlong: each byte alone
      {"\xE2\x82", false, R},                          // truncated sequence: one replacement
      {"\xED\xA0\x80", false, R + R + R},              // surrogate
      {"\xF4\x90\x80\x80", false, R + R + R + R},      // above U+10FFFF
      {"\xE2\x82x", false, R + "x"},
      {"\xF0\x9F\x98", false, R},
      // Long ASCII runs around the faults (read eight bytes at a time).
      {"0123456789abcdef\xFF" "0123456\xE2\x82\xAC" "89abcdefgh", false,
       "0123456789abcdef" + R + "0123456\xE2\x82\xAC" "89abcdefgh"},
      {"0123456789abcde\xE2\x82", false, "0123456789abcde" + R},
      {"01234567\xC3\xA9" "01234567", true, "01234567\xC3\xA9" "01234567"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
    EXPECT_EQ(utf8_lossy(c.in), c.lossy) << c.in;
  }
}

// The validator checks the sequences in place and the lossy decoder through
// sequence_at: every string of up to two bytes, and of three and four bytes
// after each lead byte, is valid exactly when decoding leaves it as it is.
TEST(Utf8, ValidationAgreesWithDecodingForEveryShortSequence) {
  std::string s;
  auto check = [&] { ASSERT_EQ(is_valid_utf8(s), utf8_lossy(s) == s) << testing::PrintToString(s); };
  for (int a = 0; a < 256; ++a) {
    s.assign(1, static_cast<char>(a));
    check();
    for (int b = 0; b < 256; ++b) {
      s.assign({static_cast<char>(a), static_cast<char>(b)});
      check();
      if (a < 0xE0) continue;
      for (int c = 0x70; c < 0xD0; ++c) {
        s.assign({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
        check();
        if (a >= 0xF0) {
          s += '\x80';
          check();
          s.back() = 'x';
          check();
        }
      }
    }
  }
}

TEST(Utf8, CutsAtCharacterBoundary) {
  std::string s = "ab\xE2\x82\xAC" "c";  // a b € c
  EXPECT_EQ(utf8_cut(s, 2), "ab");
  EXPECT_EQ(utf8_cut(s, 3), "ab");
  EXPECT_EQ(utf8_cut(s, 4), "ab");
  EXPECT_EQ(utf8_cut(s, 5), "ab\xE2\x82\xAC");
  EXPECT_EQ(utf8_cut(s, 100), s);
}

TEST(Utf8, PiecesEndOnCharacterBoundaries) {
  const std::string euro = "\xE2\x82\xAC";
  struct Case {
    std::string in;
    std::size_t max;
    std::vector<std::string> pieces;
  };
  std::vector<Case> cases = {
      {"", 4, {}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"ab" + euro + "cd" + euro, 4, {"ab", euro + "c", "d" + euro}},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 5, {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}},
      {"\x80\x80\x80\x80\x80", 4, {"\x80\x80\x80\x80", "\x80"}},  // stray continuation bytes still move on
      {"abcdef", 1, {"abcd", "ef"}},  // never below four bytes, a whole character
  };
  for (const auto& c : cases) {
    auto got = utf8_pieces(c.in, c.max);
    std::vector<std::string> pieces(got.begin(), got.end());
    EXPECT_EQ(pieces, c.pieces) << c.in;
  }
}

TEST(Utf8, ToolTextCutCountsRemovedBytes) {
  EXPECT_EQ(cut_tool_text(std::string(30000, 'a')), std::string(30000, 'a'));
  std::string long_text = std::string(29999, 'a') + "\xE2\x82\xAC" + "zz";  // € straddles byte 30000
  std::string cut = cut_tool_text(long_text);
  EXPECT_EQ(cut, std::string(29999, 'a') + "\n\xE2\x80\xA6 (5 more characters cut)");
}

TEST(Utf8, WhiteSpaceTrimSplitAndLowercase) {
  EXPECT_EQ(trim("\u00A0 \thola\u3000\n"), "hola");
  EXPECT_EQ(trim_end("x  "), "x");
  EXPECT_TRUE(is_blank(" \u2003\n"));
  auto parts = split_whitespace("  uno\u2002dos\ttres  ");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[1], "dos");
  EXPECT_EQ(to_lower("ÁRBOL Ñu ΣΑ"), "árbol ñu σα");
  EXPECT_EQ(utf8_length("año€"), 4u);
  EXPECT_EQ(utf8_prefix_chars("año€x", 3), "año");
}
