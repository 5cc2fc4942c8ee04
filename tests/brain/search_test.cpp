// Search: the folding table, scoring, snippets and order.
#include <gtest/gtest.h>

#include "brain/search.hpp"
#include "core/text.hpp"

namespace velto {
namespace {

// Builds a note in memory. The title is the file name less three bytes, so the path has to end in
// ".md". Tags are taken from the argument and not from the content; a test that wants them must
// pass them.
Note note(std::string path, std::string content, std::vector<std::string> tags = {}) {
  Note n;
  n.path = std::move(path);
  std::size_t slash = n.path.rfind('/');
  n.title = n.path.substr(slash == std::string::npos ? 0 : slash + 1);
  n.title.resize(n.title.size() - 3);
  n.content = std::move(content);
  n.tags = std::move(tags);
  n.project = project_of_path(n.path);
  return n;
}

TEST(FoldChar, FollowsTheFixedTable) {
  struct Case {
    char32_t from, to;
  };
  // Accents are removed for the listed letters alone. "ã" and "ç" keep theirs, which is why
  // "cancao" does not find "canção" below.
  const Case cases[] = {
      {U'À', U'a'}, {U'Á', U'a'}, {U'Â', U'a'}, {U'Ä', U'a'}, {U'à', U'a'}, {U'á', U'a'}, {U'â', U'a'}, {U'ä', U'a'},
      {U'È', U'e'}, {U'É', U'e'}, {U'Ê', U'e'}, {U'Ë', U'e'}, {U'è', U'e'}, {U'é', U'e'}, {U'ê', U'e'}, {U'ë', U'e'},
      {U'Ì', U'i'}, {U'Í', U'i'}, {U'Î', U'i'}, {U'Ï', U'i'}, {U'ì', U'i'}, {U'í', U'i'}, {U'î', U'i'}, {U'ï', U'i'},
      {U'Ñ', U'n'}, {U'ñ', U'n'},
      {U'Ò', U'o'}, {U'Ó', U'o'}, {U'Ô', U'o'}, {U'Ö', U'o'}, {U'ò', U'o'}, {U'ó', U'o'}, {U'ô', U'o'}, {U'ö', U'o'},
      {U'Ù', U'u'}, {U'Ú', U'u'}, {U'Û', U'u'}, {U'Ü', U'u'}, {U'ù', U'u'}, {U'ú', U'u'}, {U'û', U'u'}, {U'ü', U'u'},
      // Not in the table: lower-cased only, or left alone.
      {U'Ã', U'ã'}, {U'Ç', U'ç'}, {U'Ø', U'ø'}, {U'Õ', U'õ'}, {U'ã', U'ã'}, {U'ç', U'ç'}, {U'ß', U'ß'}, {U'ÿ', U'ÿ'},
      {U'Z', U'z'}, {U'1', U'1'}, {0xB5, 0xB5}, {0x130, U'i'}, {U'Ω', U'ω'}, {U'Ж', U'ж'},
  };
  for (const auto& c : cases) EXPECT_EQ(fold_char(c.from), c.to) << std::hex << static_cast<unsigned>(c.from);
  EXPECT_EQ(fold_text("CANCIÓN Ñandú"), "cancion nandu");
  EXPECT_EQ(utf8_length(fold_text("İÀx")), 3u);
}

// Every word of the query has to be found, in any case and with accents folded. In the last note
// "factura" appears only under a front matter key, so "pago" in the body is not enough.
TEST(SearchNote, MatchesFoldedWords) {
  struct Case {
    std::string query, body;
    bool hit;
  };
  const Case cases[] = {
      {"canción", "dice CANCION aquí", true},
      {"Camion", "un camión", true},
      {"cancao", "uma canção", false},
      {"pago factura", "el pago", false},
      {"pago factura", "el pago y la factura", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(search_note(note("Global/N.md", c.body), query_words(c.query)).has_value(), c.hit) << c.query;
  // Words only in other front-matter keys do not count.
  EXPECT_FALSE(search_note(note("Global/N.md", "---\nnota: factura\n---\npago"), query_words("pago factura")));
  EXPECT_TRUE(query_words(" \t\n ").empty());
}

// A word scores 10 in the title, 5 in the tags and 1 for each time it occurs in the body, up to 5.
// The third case adds 10 + 5 + 2 = 17.
TEST(SearchNote, ScoresTitleTagsAndBody) {
  EXPECT_EQ(search_note(note("Global/Pagos.md", "x"), query_words("pago"))->score, 10u);
  EXPECT_EQ(search_note(note("Global/Pagos.md", "x", {"pagos"}), query_words("pago"))->score, 15u);
  EXPECT_EQ(search_note(note("Global/Pagos.md", "pago pago", {"pagos"}), query_words("pago"))->score, 17u);
  // Forty letters hold 39 overlapping pairs, but the body part stops at 5.
  EXPECT_EQ(search_note(note("Global/N.md", std::string(40, 'a')), query_words("aa"))->score, 5u);  // capped
  // The pairs starting at 0 and at 1 both count, though they share a letter.
  EXPECT_EQ(search_note(note("Global/N.md", "aaa"), query_words("aa"))->score, 2u);              // overlapping
  EXPECT_EQ(search_note(note("Global/a.md", "b"), query_words("a a"))->score, 20u);              // counted twice
}

TEST(SearchNote, CutsTheSnippetAroundTheFirstMatch) {
  // Matched only by title: the start of the body, marked after when longer.
  std::string body(200, 'x');
  auto hit = search_note(note("Global/Titulo.md", body), query_words("titulo"));
  EXPECT_EQ(hit->snippet, std::string(160, 'x') + "…");

  // 240 characters with the match at 80: the whole body, no marks; at 81: one cut before.
  std::string at80 = std::string(80, 'a') + "zz" + std::string(158, 'b');
  // The snippet starts up to 80 characters before the match and runs for 240, so this body fits
  // exactly: 80 + 2 + 158.
  EXPECT_EQ(search_note(note("Global/N.md", at80), query_words("zz"))->snippet, at80);
  // With the match at 81 the window starts at 1. The 239 characters left reach the end of the
  // body, so there is a mark in front and none behind.
  std::string at81 = std::string(81, 'a') + "zz" + std::string(157, 'b');
  EXPECT_EQ(search_note(note("Global/N.md", at81), query_words("zz"))->snippet, "…" + at81.substr(1));

  // Positions count characters, and white space collapses.
  std::string accented;
  for (int i = 0; i < 90; ++i) accented += "é";
  auto h = search_note(note("Global/N.md", accented + "  \n\tzz  fin"), query_words("zz"));
  std::string expect = "…";
  // The four white space characters put the match at 94, and 94 - 80 = 14, so 90 - 14 = 76
  // accented letters remain. The place is counted before white space collapses, and in characters:
  // in bytes, each "é" would count twice.
  for (int i = 0; i < 76; ++i) expect += "é";
  EXPECT_EQ(h->snippet, expect + " zz fin");
}

TEST(SearchNotes, OrdersByScoreThenProjectThenPath) {
  // The last note scores 2 and the others 1. Among equals, a note in a project comes before those
  // without one, and then the path decides.
  std::vector<Note> notes = {note("A.md", "w"), note("Global/A.md", "w"), note("Global/B.md", "w"),
                             note("Proyectos/x/B.md", "w"), note("Proyectos/y/C.md", "w w")};
  auto hits = search_notes(notes, query_words("w"), false, std::nullopt, 100);
  std::vector<std::string> order;
  for (const auto& h : hits) order.push_back(h.path);
  EXPECT_EQ(order, (std::vector<std::string>{"Proyectos/y/C.md", "Proyectos/x/B.md", "A.md", "Global/A.md", "Global/B.md"}));
  // The tool's scope: global notes and its own project only.
  auto scoped = search_notes(notes, query_words("w"), true, std::string("x"), 2);
  // Four notes are in scope for project x, and the limit keeps the best two.
  ASSERT_EQ(scoped.size(), 2u);
  EXPECT_EQ(scoped[0].path, "Proyectos/x/B.md");
  // A note at the root belongs to no project, so it counts as global.
  EXPECT_EQ(scoped[1].path, "A.md");
  // Without a project, the two project notes drop out and three remain.
  EXPECT_EQ(search_notes(notes, query_words("w"), true, std::nullopt, 100).size(), 3u);
  EXPECT_EQ(dump(search_hit_record(hits[0])), "{\"path\":\"Proyectos/y/C.md\",\"title\":\"C\",\"snippet\":\"w w\",\"score\":2}");
}

}  // namespace
}  // namespace velto
