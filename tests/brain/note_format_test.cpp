// Front matter, links and reference resolution.
#include <gtest/gtest.h>

#include "brain/front_matter.hpp"
#include "brain/links.hpp"

namespace velto {
namespace {

TEST(SplitFrontMatter, FindsTheClosingLine) {
  struct Case {
    std::string text;
    bool has_front;
    std::string front, body;
  };
  // The front part excludes both marker lines but keeps its own line ends, including "\r\n".
  // Without a proper closing line the whole text is body, opening hyphens included, so nothing is
  // lost. A closing line that ends the text leaves an empty body.
  const Case cases[] = {
      {"---\na: 1\n---\nbody", true, "a: 1\n", "body"},
      {"---\r\na: 1\r\n---\r\nbody", true, "a: 1\r\n", "body"},
      {"---\na: 1\n---   \nbody", true, "a: 1\n", "body"},      // blanks after the hyphens close it
      {"---\na: 1\n ---\nbody", false, "", "---\na: 1\n ---\nbody"},  // a blank before does not
      {"---\na: 1\n", false, "", "---\na: 1\n"},                // never closed
      {"---\na\n---", true, "a\n", ""},                          // last line without "\n"
      {"---", false, "", "---"},
      {"text\n---\n", false, "", "text\n---\n"},
  };
  for (const auto& c : cases) {
    SplitNote s = split_front_matter(c.text);
    EXPECT_EQ(s.front.has_value(), c.has_front) << c.text;
    if (c.has_front) {
      EXPECT_EQ(*s.front, c.front) << c.text;
    }
    EXPECT_EQ(s.body, c.body) << c.text;
  }
}

TEST(ParseFrontMatter, ReadsKeysListsAndItems) {
  // Ten lines give four entries. Keys are lower-cased, and a repeated key stays a separate entry.
  // Empty list items vanish. Items may be indented with blanks but not with a tab, whereas a key
  // may follow a tab but not blanks, so "nested" is ignored. Lines without a key or without a
  // colon are skipped.
  auto e = parse_front_matter(
      "Tags: [a, 'b', , 'c d']\n"
      "tags:\n"
      "- a\n"
      "  - '#b'\n"
      "\t- dropped\n"
      "  nested: x\n"
      "\tTabbed: y\n"
      "title: \"quoted: value\"\n"
      ": nokey\n"
      "plain line\n");
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].key, "tags");
  EXPECT_EQ(e[0].values, (std::vector<std::string>{"a", "b", "c d"}));
  EXPECT_EQ(e[1].values, (std::vector<std::string>{"a", "#b"}));
  EXPECT_EQ(e[2].key, "tabbed");
  EXPECT_EQ(e[2].values, (std::vector<std::string>{"y"}));
  // The colon inside the quotes belongs to the value.
  EXPECT_EQ(e[3].values, (std::vector<std::string>{"quoted: value"}));
  EXPECT_EQ(unquote_value("  'x'  "), "x");
  // Quotes come off only as a matching pair; mixed ones, or a single one, stay.
  EXPECT_EQ(unquote_value("\"x'"), "\"x'");
  EXPECT_EQ(unquote_value("\""), "\"");
}

TEST(MarkAgentFrontMatter, ReplacesAuthorAndOrigin) {
  // Dropping a key also drops the list items under it, or "- x" would end up belonging to whatever
  // key came before.
  EXPECT_EQ(mark_agent_front_matter("---\nautor: humano\norigen:\n  - x\ntags: [a]\n---\nbody", "Claude, 2026-03-05"),
            "---\ntags: [a]\nautor: ia\norigen: Claude, 2026-03-05\n---\nbody");
  // A note without front matter gets one. The colon in the origin would read as another key, so
  // the value is quoted.
  EXPECT_EQ(mark_agent_front_matter("just text\n", "Agente: local, 2026-03-05"),
            "---\nautor: ia\norigen: \"Agente: local, 2026-03-05\"\n---\njust text\n");
  // Keys are matched in any case, and the rewritten front matter uses plain "\n" even where the
  // note had "\r\n".
  EXPECT_EQ(mark_agent_front_matter("---\r\nAUTOR: x\r\n- y\r\nk: v\r\n---\r\nb", "o"),
            "---\nk: v\nautor: ia\norigen: o\n---\nb");
  EXPECT_EQ(quote_front_matter_value(" x"), "\" x\"");
  // A double quote inside becomes a single one and a line end becomes a blank, which keeps the
  // value on one line inside its quotes.
  EXPECT_EQ(quote_front_matter_value("a\"b\nc"), "\"a'b c\"");
}

TEST(ExtractLinks, SkipsFencesInlineCodeAndEmptyTargets) {
  // The tilde line closes the fence that backticks opened, so A is skipped and B counts. C sits in
  // inline code, "#sec" has no target before the heading, and E is not closed on its line.
  std::string body = "```\n[[A]]\n~~~\n[[B]] `[[C]]` [[D|alias]] [[#sec]] [[E\n[[ F #h]]";
  auto links = extract_links(body);
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].target, "B");
  EXPECT_EQ(links[1].target, "D");
  EXPECT_EQ(links[2].target, "F");
  // The offsets span the bare target without blanks, alias or heading, so replacing that range
  // leaves the rest of the link intact.
  for (const auto& l : links) EXPECT_EQ(body.substr(l.start, l.end - l.start), l.target);
}

TEST(ResolveNoteRef, PrefersSameFolderThenGlobalThenShorter) {
  std::vector<std::string> paths = {"Global/Pago.md", "Proyectos/a/Pago.md", "Proyectos/a/sub/Pago.md", "Raiz.md"};
  // Three notes share this name. The one beside the note that asks wins, even over the one in
  // Global/.
  EXPECT_EQ(resolve_note_ref("pago", "Proyectos/a/Idea.md", paths), "Proyectos/a/Pago.md");
  EXPECT_EQ(resolve_note_ref("pago", "Global/Otra.md", paths), "Global/Pago.md");
  // Blanks and repeated extensions are removed first. Raiz.md has no such note beside it, so
  // Global/ comes next.
  EXPECT_EQ(resolve_note_ref(" Pago.md.md ", "Raiz.md", paths), "Global/Pago.md");
  // Part of a path is enough when it matches the end of a note's path; "x/pago" below fails
  // because no folder x holds such a note.
  EXPECT_EQ(resolve_note_ref("a/pago", "", paths), "Proyectos/a/Pago.md");
  EXPECT_EQ(resolve_note_ref("global/pago.md", "", paths), "Global/Pago.md");
  EXPECT_EQ(resolve_note_ref("nada", "", paths), std::nullopt);
  EXPECT_EQ(resolve_note_ref("x/pago", "", paths), std::nullopt);
}

TEST(ResolveNoteRef, ExactPathWinsOverEarlierSuffixMatch) {
  // Both paths end in "Global/Idea.md" and the longer one is listed first, so taking the first
  // match would give the wrong note.
  std::vector<std::string> paths = {"Archivo/Global/Idea.md", "Global/Idea.md"};
  EXPECT_EQ(resolve_note_ref("Global/Idea", "", paths), "Global/Idea.md");
  EXPECT_EQ(resolve_note_ref("Idea", "", {"Archivo/Global/Idea.md"}), "Archivo/Global/Idea.md");
}

}  // namespace
}  // namespace velto
