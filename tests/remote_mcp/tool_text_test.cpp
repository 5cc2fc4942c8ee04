// The parts of the remote tools that run on this computer: argument rules,
// Read's numbered view, Edit's replacement, the glob matcher, and the texts
// that Bash and Grep make from a finished run.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text.hpp"
#include "remote_mcp/file_text.hpp"
#include "remote_mcp/glob_match.hpp"
#include "remote_mcp/remote_tools.hpp"
#include "remote_mcp/tool_args.hpp"
#include "remote_mcp/tool_scripts.hpp"

using namespace velto;

namespace {

// Each reader takes one JSON kind and converts nothing: the text "5", the float 5.0, the boolean
// true and -5 give no number, and the integer 1 is no flag. The value of `big` is 2^64-1, the
// largest a std::uint64_t holds, so it must come through whole.
TEST(ToolArgs, CountOnlyValuesOfTheRightKind) {
  json args = json::parse(R"({"s":"x","n":5,"neg":-5,"f":5.0,"ns":"5","t":true,"one":1,"big":18446744073709551615})");
  EXPECT_EQ(text_arg(args, "s"), "x");
  EXPECT_EQ(text_arg(args, "n"), std::nullopt);
  EXPECT_EQ(number_arg(args, "n"), 5u);
  EXPECT_EQ(number_arg(args, "big"), 18446744073709551615ull);
  for (const char* k : {"neg", "f", "ns", "t", "missing"}) EXPECT_EQ(number_arg(args, k), std::nullopt) << k;
  EXPECT_TRUE(flag_arg(args, "t"));
  EXPECT_FALSE(flag_arg(args, "one"));
  EXPECT_FALSE(flag_arg(args, "s"));
  // An array or a null in place of the argument object must answer that `s` is missing, not throw.
  EXPECT_EQ(required_text_arg(json::array(), "s").error(), "falta `s`");
  EXPECT_EQ(required_text_arg(json(), "s").error(), "falta `s`");
}

std::string lines_of(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "l" + std::to_string(i) + "\n";
  return s;
}

TEST(ReadView, NumbersLinesAndTellsWhatIsLeft) {
  using O = std::optional<std::uint64_t>;
  struct Case {
    std::string text;
    O offset, limit;
    std::string view;
  } cases[] = {
      {"a\r\nb\r\n", {}, {}, "     1\ta\n     2\tb\n"},
      {"a\nb", {}, {}, "     1\ta\n     2\tb\n"},
      {"\xEF\xBB\xBF", {}, {}, "(empty file)"},
      {"", {}, {}, "(empty file)"},
      {"\xEF\xBB\xBFx\n", {}, {}, "     1\tx\n"},
      {"a\nb\nc\n", 10, {}, "(the file has 3 lines)"},
      {"a\nb\nc\n", 0, 1, "     1\ta\n… (3 lines in total; use offset to read more)\n"},
      {"a\nb\nc\n", 1, 0, "     1\ta\n… (3 lines in total; use offset to read more)\n"},
      {"a\nb\nc\n", 3, 5, "     3\tc\n"},
      {"a\n\n", {}, {}, "     1\ta\n     2\t\n"},
      {"x\n", {}, 18446744073709551615ull, "     1\tx\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(numbered_lines(c.text, c.offset, c.limit), c.view) << c.text;

  // With no limit given, the view stops after 2000 lines and the closing note gives the full
  // count.
  std::string view = numbered_lines(lines_of(3000), {}, {});
  EXPECT_EQ(view.substr(0, 10), "     1\tl1\n");
  EXPECT_NE(view.find("  2000\tl2000\n… (3000 lines in total; use offset to read more)\n"), std::string::npos);
  EXPECT_EQ(view.find("l2001"), std::string::npos);
  // The first 8 characters are l1, l2 and l3 without the last line feed: still three lines, so the
  // offset lies past the end and only the count comes back.
  EXPECT_EQ(numbered_lines(lines_of(1000000).substr(0, 8), 1000000, {}), "(the file has 3 lines)");
  // Six columns is the least width of a line number, not the most: 1234567 takes seven and keeps
  // all its digits.
  EXPECT_NE(numbered_lines(lines_of(1234567), 1234567, {}).find("1234567\tl1234567\n"), std::string::npos);

  // Each ü is two bytes in UTF-8, so the 4000 bytes expected back are 2000 whole letters of the
  // 5000.
  std::string wide;
  for (int i = 0; i < 5000; ++i) wide += "ü";
  EXPECT_EQ(numbered_lines(wide, {}, {}), "     1\t" + wide.substr(0, 4000) + "\n");
}

// Folds both outcomes into one string; the prefix keeps a refusal from passing for a replaced text
// and shows its reason when a check fails.
std::string replaced(std::string_view t, std::string_view o, std::string_view n, bool all) {
  auto r = replace_in_text(t, o, n, all);
  return r ? r.value() : "error: " + r.error();
}

TEST(EditReplace, ReplacesExactlyOrExplainsWhy) {
  EXPECT_EQ(replaced("a b a", "a", "c", true), "c b c");
  EXPECT_EQ(replaced("one two", "two", "2", false), "one 2");
  // Matches are taken from the left and do not overlap: "aaaa" holds "aa" at 0 and at 2, not at 1.
  EXPECT_EQ(replaced("aaaa", "aa", "b", true), "bb");
  EXPECT_EQ(replace_in_text("a b a", "a", "c", false).error(),
            "old_string appears 2 times. Add surrounding lines to make it unique, or set replace_all.");
  EXPECT_EQ(replace_in_text("abc", "x", "y", false).error(),
            "old_string not found in the file. Read it again and copy the text exactly.");
  // A CRLF file: matched with LF, written back with CRLF everywhere.
  EXPECT_EQ(replaced("x\r\ny\r\nz\n", "x\r\ny", "p\nq", false), "p\r\nq\r\nz\r\n");
  // In a file with LF endings the new text goes in as given, its CRLF included.
  EXPECT_EQ(replaced("a\nb\n", "a\n", "c\r\n", false), "c\r\nb\n");
}

// A final line feed ends the last line and starts no new one, so "a\nb\n" and "a\nb" both count 2.
TEST(WriteLines, CountsPiecesBetweenLineFeeds) {
  EXPECT_EQ(content_line_count(""), 0u);
  EXPECT_EQ(content_line_count("a"), 1u);
  EXPECT_EQ(content_line_count("a\nb\n"), 2u);
  EXPECT_EQ(content_line_count("a\nb"), 2u);
  EXPECT_EQ(content_line_count("\n\n"), 2u);
}

TEST(GlobMatch, FollowsTheWildcardRules) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"src/*.ts", "src/a.ts", true},      {"src/*.ts", "src/x/a.ts", false},
      {"src/**/*.ts", "src/a.ts", true},   {"src/**/*.ts", "src/x/y/a.ts", true},
      {"**/*.{ts,tsx}", "a.tsx", true},    {"**/*.{ts,tsx}", "d/a.ts", true},
      {"**/*.{ts,tsx}", "d/a.js", false},  {"a?c", "abc", true},
      {"a?c", "a/c", false},               {"a*c", "a/c", false},
      {"a**c", "a/b/c", true},             {"**", "x/y/z", true},
      {"**", "", true},                    {"{a,}b", "b", true},
      {"{a,}b", "ab", true},               {"a{b", "a{b", true},
      {"{a{b,c}d}", "abd", true},        {"{a{b,c}d}", "cd}", true},
      {"x/**/", "x/a/", true},             {"*", "", true},
      {"A.ts", "a.ts", false},             {"src/", "src", false},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;

  // Many stars against a long path that does not match stay fast.
  std::string path(200, 'a');
  // The path has no b, so neither pattern can match. A matcher that tried every way to share 200
  // letters among the stars would show up here as a test that does not end.
  EXPECT_FALSE(glob_match("*a*a*a*a*a*a*a*a*a*a*a*a*b", path));
  EXPECT_FALSE(glob_match("**a**a**a**a**a**a**a**a**a**a**b", path));
}

TEST(GlobMatch, CollectsByBaseNameOrWholePathInListingOrder) {
  std::string listing = "a.ts\nsrc/a.ts\r\nsrc/x/b.ts  \n\nREADME.md\n";
  using V = std::vector<std::string>;
  // A pattern without a slash is tried on the base name, so *.ts finds files at every depth; one
  // with a slash is tried on the whole path, after a leading ./ is dropped. CRs, trailing spaces
  // and blank lines of the listing do not reach the result.
  EXPECT_EQ(collect_glob_matches(listing, "*.ts", 500), (V{"a.ts", "src/a.ts", "src/x/b.ts"}));
  EXPECT_EQ(collect_glob_matches(listing, "./src/*.ts", 500), V{"src/a.ts"});
  EXPECT_EQ(collect_glob_matches(listing, "*.md", 500), V{"README.md"});
  EXPECT_EQ(collect_glob_matches(listing, "*.rs", 500), V{});
  std::string many;
  for (int i = 0; i < 600; ++i) many += "f" + std::to_string(i) + ".c\n";
  auto got = collect_glob_matches(many, "**", 500);
  ASSERT_EQ(got.size(), 500u);
  EXPECT_EQ(got.front(), "f0.c");
  EXPECT_EQ(got.back(), "f499.c");
}

RunOutput run(std::string out, std::string err, std::optional<int> code, bool timed_out = false) {
  RunOutput r;
  r.out = std::move(out);
  r.err = std::move(err);
  r.code = code;
  r.timed_out = timed_out;
  return r;
}

TEST(BashText, JoinsOutputsAndTellsTheStatus) {
  struct Case {
    RunOutput run;
    std::uint64_t ms;
    std::string text;
    bool error;
  } cases[] = {
      {run("hi\n\n", "", 0), 120000, "hi", false},
      {run(" out \n", "err\n", 0), 120000, " out\nerr", false},
      {run("", "", 3), 120000, "(no output)\n[exit code 3]", true},
      {run("", "boom\n", std::nullopt), 120000, "boom\n[exit code ?]", true},
      {run("partial\n", "", std::nullopt, true), 1500, "partial\n[timed out after 1 s]", true},
      {run("", "", std::nullopt, true), 999, "(no output)\n[timed out after 0 s]", true},
  };
  for (const auto& c : cases) {
    auto got = bash_outcome(c.run, c.ms);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.is_error, c.error) << c.text;
  }
}

// The search's own status comes after the marker on the error stream, while the run itself exits
// with 0. Matches win over status 2, as when one file could not be opened. With no output, 1 means
// no match and 2 is an error; without a marker the run's exit code decides.
TEST(GrepText, TellsNoMatchFromAFailedSearch) {
  const std::string mark = kGrepStatusMarker;
  struct Case {
    RunOutput run;
    std::string text;
    bool error;
  } cases[] = {
      {run("a.txt:1:x\n", mark + "0\n", 0), "a.txt:1:x\n", false},
      {run("a.txt:1:x\n", "rg: b: Permission denied\n" + mark + "2\n", 0), "a.txt:1:x\n", false},
      {run(" \n", mark + "1\n", 0), "No matches found", false},
      {run("", "rg: regex parse error\n" + mark + "2\n", 0), "rg: regex parse error", true},
      {run("", mark + "2\n", 0), "the search failed", true},
      {run("", "", 0), "No matches found", false},
      {run("", "Invalid regular expression: x\n", 2), "Invalid regular expression: x", true},
      {run("", "", std::nullopt, true), "the search did not finish within 60 s", true},
  };
  for (const auto& c : cases) {
    auto got = grep_outcome(c.run);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.is_error, c.error) << c.text;
  }
}

TEST(ToolText, LongTextsAreCutAtACharacterBoundary) {
  // The é takes two bytes, at 29999 and 30000, so a cut after 30000 bytes would split it and the
  // whole letter goes. The number in the note counts bytes: 2 for é and 10 for the b's make 12.
  std::string text = std::string(29999, 'a') + "é" + std::string(10, 'b');
  EXPECT_EQ(cut_tool_text(text), std::string(29999, 'a') + "\n… (12 more characters cut)");
  EXPECT_EQ(exit_code_text(std::nullopt), "?");
  EXPECT_EQ(exit_code_text(255), "255");
}

}  // namespace
