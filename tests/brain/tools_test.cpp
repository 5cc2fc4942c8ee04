// The brain tools, the note listing and the agent instructions.
#include <gtest/gtest.h>

#include "brain/brain_tools.hpp"
#include "brain_fixture.hpp"
#include "core/text.hpp"

namespace velto {
namespace {

using testing::TempVault;

// Runs the brain tools against a temporary vault and compares their replies with literal text, so
// a change of wording or order shows up here. The fixture opens a session on that vault with a
// clock the test controls, and passes a tool name and JSON arguments through it. Tests write notes
// first and then call a tool with or without a project, which decides the notes it may show. The
// note listing and the text cut are called directly, without a vault.
class BrainTools : public ::testing::Test {
 protected:
  BrainSession session(std::optional<std::string> project = std::nullopt) {
    return open_brain_session(v.root().string(), project, "Claude", clock);
  }
  // Opens a new session for each call, so a test that needs one session across a clock change must
  // keep its own from session().
  ToolReply call(const std::string& name, const json& args, std::optional<std::string> project = std::nullopt) {
    return call_brain_tool(session(project), name, args);
  }
  TempVault v;
  FixedClock clock{1798761540000ull};  // 2026-12-31 23:59 UTC
};

TEST_F(BrainTools, SessionKeepsTheDateItWasMadeOn) {
  BrainSession s = session("web");
  EXPECT_EQ(s.origin, "Claude, 2026-12-31");
  // Two minutes later it is 2027-01-01 00:01 UTC, yet the note written next must carry the date
  // held in the session's origin.
  clock.set(1798761540000ull + 120000);
  ASSERT_FALSE(call_brain_tool(s, "brain_write", json{{"note", "N"}, {"content", "x"}, {"reason", "r"}}).is_error);
  EXPECT_NE(v.read("Proyectos/web/N.md").find("origen: Claude, 2026-12-31"), std::string::npos);
  // Time 0 falls on the epoch day, and an empty agent name still leaves the comma in front of the
  // date.
  EXPECT_EQ(open_brain_session("/x", std::nullopt, "", FixedClock(0)).origin, ", 1970-01-01");
  EXPECT_EQ(utc_date(951782400000ull), "2000-02-29");
}

TEST_F(BrainTools, RefusesUnknownToolsAndMissingArguments) {
  struct Case {
    std::string name;
    json args;
    std::string text;
  };
  // The tool name is matched with its case and before the arguments are looked at, so null
  // arguments still give the unknown tool error. A number or a string of blanks counts as a
  // missing argument.
  const Case cases[] = {
      {"", json(), "Herramienta desconocida: "},
      {"Brain_read", json::object(), "Herramienta desconocida: Brain_read"},
      {"brain_read", json(), "Falta `note`."},
      {"brain_read", json{{"note", 3}}, "Falta `note`."},
      {"brain_search", json{{"query", "  \t"}}, "Falta `query`."},
      {"brain_write", json{{"note", "x"}}, "Falta `content`."},
      {"brain_write", json{{"content", "x"}}, "Falta `note`."},
      {"brain_read", json{{"note", "Nada"}}, "No hay ninguna nota con ese nombre que este chat pueda ver."},
  };
  for (const auto& c : cases) {
    ToolReply r = call(c.name, c.args);
    EXPECT_TRUE(r.is_error) << c.name;
    EXPECT_EQ(r.text, c.text) << c.name;
  }
  // `reason` is listed as required but served without it.
  EXPECT_FALSE(call("brain_write", json{{"note", "x"}, {"content", "y"}}).is_error);
}

TEST_F(BrainTools, SearchHonoursScopeAndLimit) {
  // Counting from 100 keeps the numbers three digits long, so path order equals numeric order; 60
  // notes are more than the highest limit of 50.
  for (int i = 0; i < 60; ++i) v.write("Global/N" + std::to_string(100 + i) + ".md", "palabra");
  // Holds the word twice but belongs to another project, so a session on `web` must not show it.
  v.write("Proyectos/otro/Oculta.md", "palabra palabra");
  auto count = [&](const json& limit) {
    json args{{"query", "PALABRA"}};
    // A discarded value stands for "no limit argument", since null would itself be a value to
    // send.
    if (!limit.is_discarded()) args["limit"] = limit;
    std::string text = call("brain_search", args, "web").text;
    std::size_t n = 0;
    for (std::size_t p = text.find("Global/"); p != std::string::npos; p = text.find("Global/", p + 1)) ++n;
    EXPECT_EQ(text.find("Oculta"), std::string::npos);
    return n;
  };
  EXPECT_EQ(count(json(json::value_t::discarded)), 10u);
  // Whole numbers are brought into 1 to 50, so 0 becomes 1 and 200 becomes 50. A negative,
  // fractional or string limit gives the default of 10 instead.
  EXPECT_EQ(count(0), 1u);
  EXPECT_EQ(count(200), 50u);
  EXPECT_EQ(count(-3), 10u);
  EXPECT_EQ(count(2.5), 10u);
  EXPECT_EQ(count("5"), 10u);
  EXPECT_EQ(call("brain_search", json{{"query", "palabra"}, {"limit", 2}}).text,
            "Global/N100.md\n  palabra\nGlobal/N101.md\n  palabra");
  EXPECT_EQ(call("brain_search", json{{"query", "nada"}}).text, "No notes match.");
}

TEST_F(BrainTools, ReadShowsLinksAndBacklinksInScope) {
  // Links to itself, to a note of the session's project and to a note outside its scope. The last
  // is left out of both link lists, though the body is shown unchanged with its front matter.
  v.write("Global/Pagos.md", "---\ntags: [p]\n---\nVer [[API]] y [[Secreto]] y [[Pagos]]");
  v.write("Proyectos/web/API.md", "[[pagos]]");
  v.write("Proyectos/otro/Secreto.md", "[[Pagos]]");
  v.write("Global/Sola.md", "nada");
  EXPECT_EQ(call("brain_read", json{{"note", " Pagos.md "}}, "web").text,
            "Path: Global/Pagos.md\nLinks to: Proyectos/web/API.md, Global/Pagos.md\n"
            "Linked from: Global/Pagos.md, Proyectos/web/API.md\n\n----- note -----\n"
            "---\ntags: [p]\n---\nVer [[API]] y [[Secreto]] y [[Pagos]]");
  EXPECT_EQ(call("brain_read", json{{"note", "Global/Sola.md"}}).text,
            "Path: Global/Sola.md\nLinks to: -\nLinked from: -\n\n----- note -----\nnada");
  EXPECT_TRUE(call("brain_read", json{{"note", "Secreto"}}, "web").is_error);
}

TEST(NoteIndex, ListsOrSummarisesFolders) {
  auto make = [](std::string path, std::vector<std::string> tags = {}) {
    Note n;
    n.path = std::move(path);
    n.tags = std::move(tags);
    return n;
  };
  std::vector<Note> notes = {make("Global/A.md", {"x", "y"}), make("Global/B.md"), make("Proyectos/web/C.md"),
                             make("Proyectos/otro/D.md"), make("Raiz.md")};
  std::string listing = "- Global/A.md [x, y]\n- Global/B.md\n- Proyectos/web/C.md\n- Raiz.md";
  EXPECT_EQ(note_index(notes, std::string("web"), listing.size()), listing);
  std::string summary =
      "Too many notes to list; search them with brain_search. Folders:\n"
      "- Global (2 notes)\n- Proyectos/web (1 notes)\n- / (1 notes)\n";
  // The listing is 65 bytes long: a budget of 65 shows it whole, while 64 switches to the folder
  // summary, itself cut to those 64 bytes.
  EXPECT_EQ(note_index(notes, std::string("web"), listing.size() - 1), summary.substr(0, listing.size() - 1));
  EXPECT_EQ(note_index({}, std::nullopt, 8000), "The brain has no notes yet.");
}

TEST_F(BrainTools, InstructionsNameTheScopeAndListTheNotes) {
  std::string global = brain_instructions(session());
  EXPECT_NE(global.find("This chat sees the global notes (`Global/`). It is your memory"), std::string::npos);
  // The size is compared first because the subtraction is unsigned and would wrap for a shorter
  // string.
  auto ends_with = [](const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
  };
  EXPECT_TRUE(ends_with(global, "\n\nNotes:\nThe brain has no notes yet."));
  v.write("Proyectos/web/A.md", "a");
  std::string web = brain_instructions(session("web"));
  EXPECT_NE(web.find("the global notes (`Global/`) and this project's (`Proyectos/web/`)"), std::string::npos);
  EXPECT_NE(web.find("goes in `Global/<Title>`;"), std::string::npos);
  EXPECT_TRUE(ends_with(web, "\n\nNotes:\n- Proyectos/web/A.md"));
}

TEST(CutToolText, CutsAtACharacterBoundary) {
  EXPECT_EQ(cut_tool_text(std::string(30000, 'a')), std::string(30000, 'a'));
  EXPECT_EQ(cut_tool_text(std::string(30001, 'a')), std::string(30000, 'a') + "\n… (1 more characters cut)");
  // The cut moves back to 29999 so that é is not split. The number reported counts bytes: two for
  // é and one for b.
  std::string spanning = std::string(29999, 'a') + "é" + "b";  // byte 30000 is the second byte of é
  EXPECT_EQ(cut_tool_text(spanning), std::string(29999, 'a') + "\n… (3 more characters cut)");
}

}  // namespace
}  // namespace velto
