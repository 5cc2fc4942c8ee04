// Agent writes: note naming, scope, the origin mark, history and undo.
#include <gtest/gtest.h>

#include <filesystem>

#include "brain/agent_write.hpp"
#include "brain/history.hpp"
#include "brain/vault.hpp"
#include "brain_fixture.hpp"

namespace velto {
namespace {

using testing::TempVault;
namespace fs = std::filesystem;

// Reserved characters turn into blanks, runs of white space shrink to one, and the ends are
// trimmed. Leading dots go before the last trim, so ". .x" loses its first dot and then the blank,
// and still ends up as ".x" with a dot in front. A title with nothing left becomes "Nota", and 200
// characters are cut to 120.
TEST(FileNameFromTitle, CleansTitles) {
  struct Case {
    std::string title, name;
  };
  const Case cases[] = {
      {"Plan: ¿qué? [borrador]", "Plan ¿qué borrador"},
      {"...config", "config"},
      {"#", "Nota"},
      {"  a\t\nb  ", "a b"},
      {"a/b\\c|d^e*f<g>h\"i", "a b c d e f g h i"},
      {". .x", ".x"},
      {"..", "Nota"},
      {std::string(200, 'x'), std::string(120, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(file_name_from_title(c.title), c.name) << c.title;
}

TEST(ChangeId, MixesTheTimeAndThePathLength) {
  // 14 is the length of "Global/Idea.md", so this is the id the tests below expect for creating
  // that note at the fixture's starting time.
  EXPECT_EQ(change_id(1700000000000ull, 14), "1700000000000-83cc4f02");
  EXPECT_TRUE(valid_change_id("1700000000000-83cc4f02"));
  // An id names a file in the history folder, so slashes, dots and blanks are refused, as are the
  // empty string and 65 characters. 64 is the longest accepted.
  for (const std::string& bad : std::vector<std::string>{"", "../x", std::string(65, 'a'), "a b", "a.json"}) EXPECT_FALSE(valid_change_id(bad)) << bad;
  EXPECT_TRUE(valid_change_id(std::string(64, 'a')));
}

// Fixture that writes as an agent with a fixed reason and origin. Its clock stands still until a
// test sets it, which makes change ids and creation times predictable; two writes without a set in
// between happen at the same millisecond.
class AgentWrite : public ::testing::Test {
 protected:
  Result<std::string> write(const std::optional<std::string>& project, const std::string& ref,
                            const std::string& content = "cuerpo\n") {
    return write_note(v.root(), project, ref, content, "porque sí", "Claude, 2026-03-05", clock);
  }
  TempVault v;
  FixedClock clock{1700000000000ull};
};

TEST_F(AgentWrite, KeepsTheAgentInsideItsScope) {
  struct Case {
    std::optional<std::string> project;
    std::string ref;
    std::string answer;  // or the error text
    bool ok;
  };
  // A reference with a folder is taken as a path, while a bare title lands in the agent's project,
  // or in Global/ without one. A backslash does not separate folders here: it is cleaned to a
  // blank, giving "Global Idea". An empty project differs from no project, since it builds
  // "Proyectos//Nueva.md", which is refused. The cases share one vault, so each successful one
  // needs a path of its own to be answered with "Created".
  const Case cases[] = {
      {"web", "Proyectos/web/api/Pagos", "Created Proyectos/web/api/Pagos.md.", true},
      {"web", "Proyectos/otro/X.md", "Solo puedes escribir en Global/ o en Proyectos/web/.", false},
      {"web", "Global/X", "Created Global/X.md.", true},
      {"web", "Notas/X.md", "Solo puedes escribir en Global/ o en Proyectos/web/.", false},
      {std::nullopt, "Proyectos/web/X.md", "Solo puedes escribir en Global/.", false},
      {"web", "Idea", "Created Proyectos/web/Idea.md.", true},
      {std::nullopt, "Idea", "Created Global/Idea.md.", true},
      {std::nullopt, "Global\\Idea", "Created Global/Global Idea.md.", true},
      {std::string(), "Nueva", "Ruta de nota no válida: Proyectos//Nueva.md", false},
      {std::nullopt, ". .x", "Ruta de nota no válida: Global/.x.md", false},
      {std::nullopt, "Global/../../fuera", "Ruta de nota no válida: Global/../../fuera.md", false},
  };
  for (const auto& c : cases) {
    auto r = write(c.project, c.ref);
    ASSERT_EQ(r.ok(), c.ok) << c.ref;
    EXPECT_EQ(r.ok() ? r.value() : r.error(), c.answer) << c.ref;
  }
  // An existing note outside Global/ may be updated by path.
  v.write("Notas/X.md", "viejo");
  // The table above refused this same reference while no file stood there; the scope limits where
  // notes are created, not which existing path may be updated.
  EXPECT_EQ(write("web", "Notas/X.md").value(), "Updated Notas/X.md.");
  // A bare title naming only another project's note makes a new note.
  v.write("Proyectos/otro/Solo.md", "otro");
  EXPECT_EQ(write("web", "solo").value(), "Created Proyectos/web/solo.md.");
  // From the vault root, "Global/../../fuera.md" climbs one level too far and would land beside
  // the vault, so that is where to look.
  EXPECT_FALSE(fs::exists(v.root().parent_path() / "fuera.md"));
}

TEST_F(AgentWrite, MarksNewNotesAndRecordsEveryChange) {
  ASSERT_EQ(write(std::nullopt, "Idea", "---\nautor: humano\ntags: [a]\n---\nuno").value(), "Created Global/Idea.md.");
  // The author the agent sent is dropped and the mark is added after the remaining keys, so tags
  // now comes first.
  const std::string created = "---\ntags: [a]\nautor: ia\norigen: Claude, 2026-03-05\n---\nuno";
  EXPECT_EQ(v.read("Global/Idea.md"), created);
  // Sending the stored text again writes nothing and records nothing, which is why three writes
  // leave two changes in the history below. The lower-case title still finds the note.
  EXPECT_EQ(write(std::nullopt, "idea", created).value(), "Global/Idea.md already says that.");
  // Moves time on by half a second so that the update sorts ahead of the creation; the history
  // comes newest first.
  clock.set(1700000000500ull);
  EXPECT_EQ(write(std::nullopt, "Global/Idea.md", "dos").value(), "Updated Global/Idea.md.");
  EXPECT_EQ(v.read("Global/Idea.md"), "dos");  // updates are stored as sent

  auto history = load_history(v.root());
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].id, change_id(1700000000500ull, 14));
  EXPECT_EQ(history[0].before, created);
  EXPECT_EQ(history[0].after, "dos");
  EXPECT_EQ(history[1].id, "1700000000000-83cc4f02");
  // No earlier text means the change created the note; undo relies on this to delete it instead of
  // restoring something.
  EXPECT_EQ(history[1].before, std::nullopt);
  EXPECT_EQ(history[1].reason, "porque sí");
  EXPECT_EQ(history[1].origin, "Claude, 2026-03-05");
  // Pins the stored form byte for byte: key order, two-space indent, an explicit null for a
  // creation, and no line end after the closing brace.
  EXPECT_EQ(v.read(".velto/historial/1700000000000-83cc4f02.json"),
            "{\n  \"id\": \"1700000000000-83cc4f02\",\n  \"path\": \"Global/Idea.md\",\n  \"before\": null,\n"
            "  \"after\": \"---\\ntags: [a]\\nautor: ia\\norigen: Claude, 2026-03-05\\n---\\nuno\",\n"
            "  \"reason\": \"porque sí\",\n  \"origin\": \"Claude, 2026-03-05\",\n  \"created\": 1700000000000\n}");
}

// Both paths have 12 characters and the clock does not move, so the plain id would be the same for
// both and the second record would take the first one's file name.
TEST_F(AgentWrite, SameMillisecondGivesDistinctChanges) {
  ASSERT_TRUE(write(std::nullopt, "Global/Aa.md").ok());
  ASSERT_TRUE(write(std::nullopt, "Global/Bb.md").ok());  // same path length, same clock
  auto history = load_history(v.root());
  ASSERT_EQ(history.size(), 2u);
  EXPECT_NE(history[0].id, history[1].id);
  EXPECT_EQ(history[0].path, "Global/Bb.md");
  // The id still follows from the record's own creation time, so the clash is settled by giving
  // the later change another time and not by altering its id.
  EXPECT_EQ(history[0].id, change_id(history[0].created, 12));
}

TEST_F(AgentWrite, NeverReplacesAFileThatDidNotLoad) {
  // A lone E9 byte is not valid UTF-8, so the note cannot be loaded as text. This write also
  // creates the Global folder, which the link made below needs.
  v.write("Global/Roto.md", std::string("caf\xe9"));
  v.write("fuera.md", "fuera");
  fs::create_symlink(v.at("fuera.md"), v.at("Global/Enlace.md"));
  EXPECT_FALSE(write(std::nullopt, "Global/Roto.md").ok());
  // Writing through the link would change fuera.md, which lies outside Global/; the check of its
  // text below shows that it stayed as it was.
  EXPECT_FALSE(write(std::nullopt, "Global/Enlace").ok());
  EXPECT_EQ(v.read("Global/Roto.md"), std::string("caf\xe9"));
  EXPECT_EQ(v.read("fuera.md"), "fuera");
  EXPECT_TRUE(load_history(v.root()).empty());
}

// Writes v0 to v300, ten milliseconds apart, so the order by time is certain. The text differs on
// each round because repeating it would record no change. With 301 changes and room for 300, v0
// falls out and v1 becomes the oldest.
TEST_F(AgentWrite, KeepsTheNewest300Changes) {
  for (int i = 0; i < 301; ++i) {
    clock.set(1700000000000ull + static_cast<std::uint64_t>(i) * 10);
    ASSERT_TRUE(write(std::nullopt, "Global/N.md", "v" + std::to_string(i)).ok());
  }
  auto history = load_history(v.root());
  ASSERT_EQ(history.size(), 300u);
  EXPECT_EQ(history.back().after, "v1");
  // 11 is the length of "Global/N.md". The dropped change must be gone from disk too, not just
  // left out of the loaded list.
  EXPECT_FALSE(v.exists(".velto/historial/" + change_id(1700000000000ull, 11) + ".json"));
}

TEST_F(AgentWrite, UndoRestoresAndLeavesTheHistory) {
  ASSERT_TRUE(write(std::nullopt, "Idea", "uno").ok());
  clock.set(1700000001000ull);
  ASSERT_TRUE(write(std::nullopt, "Idea", "dos").ok());
  auto history = load_history(v.root());
  ASSERT_EQ(history.size(), 2u);
  const std::string update = history[0].id, create = history[1].id;

  // The note now says "dos", not what the creation left behind, so undoing out of order is
  // refused. Changes to one note have to be undone from the newest back.
  EXPECT_EQ(undo_change(v.root(), create).error(),
            "La nota cambió después de este cambio; deshazlo a mano desde la nota.");
  ASSERT_TRUE(undo_change(v.root(), update).ok());
  // Compared with the recorded text and not with "uno", because the new note was stored with the
  // agent's front matter added.
  EXPECT_EQ(v.read("Global/Idea.md"), history[1].after);
  // A successful undo removes its own record, so the same id cannot be used twice.
  EXPECT_EQ(undo_change(v.root(), update).error(), "Ese cambio ya no está en el historial.");
  ASSERT_TRUE(undo_change(v.root(), create).ok());
  EXPECT_FALSE(v.exists("Global/Idea.md"));
  EXPECT_TRUE(load_history(v.root()).empty());

  // Malformed ids get their own message, distinct from the one for a well-formed id that is not in
  // the history.
  for (const std::string& bad : std::vector<std::string>{"../x", "", std::string(65, '1')}) EXPECT_EQ(undo_change(v.root(), bad).error(), "Cambio no válido.");
}

TEST_F(AgentWrite, UndoRefusesAfterAUserEditOrAnUnloadableNote) {
  ASSERT_TRUE(write(std::nullopt, "Idea", "uno").ok());
  std::string id = load_history(v.root())[0].id;
  v.write("Global/Idea.md", "editada");
  EXPECT_EQ(undo_change(v.root(), id).error(), "La nota cambió después de este cambio; deshazlo a mano desde la nota.");
  EXPECT_EQ(v.read("Global/Idea.md"), "editada");
  // A refused undo keeps its record, which the next step reads again.
  EXPECT_EQ(load_history(v.root()).size(), 1u);
  // A link in the note's place is never deleted by undo, even when it points at the same text.
  v.write("copia.md", load_history(v.root())[0].after);
  fs::remove(v.at("Global/Idea.md"));
  fs::create_symlink(v.at("copia.md"), v.at("Global/Idea.md"));
  EXPECT_FALSE(undo_change(v.root(), id).ok());
  EXPECT_TRUE(v.exists("Global/Idea.md"));
}

// Files a, b, e and f are skipped: missing fields, not JSON, a repeated key, and a negative time.
// The object form accepts keys in another order, an unknown key and a missing "before"; the array
// form goes by position. Had e been accepted, its time of 9 would have put it first.
TEST(LoadHistory, ReadsBothFormsAndSkipsTheRest) {
  TempVault v;
  EXPECT_TRUE(load_history(v.root()).empty());
  v.write(".velto/historial/a.json", "{\"id\":\"a\"}");
  v.write(".velto/historial/b.json", "texto");
  v.write(".velto/historial/c.json",
          "{\"created\":5,\"origin\":\"o\",\"reason\":\"\",\"after\":\"x\",\"path\":\"Global/x.md\",\"id\":\"c\",\"extra\":1}");
  v.write(".velto/historial/d.json", "[\"d\",\"Global/x.md\",\"b\",\"x\",\"r\",\"o\",5]");
  v.write(".velto/historial/e.json",
          "{\"id\":\"e\",\"id\":\"e2\",\"path\":\"p\",\"after\":\"x\",\"reason\":\"\",\"origin\":\"o\",\"created\":9}");
  v.write(".velto/historial/f.json", "[\"f\",\"p\",null,\"x\",\"r\",\"o\",-1]");
  // The blank after the closing brace is accepted.
  v.write(".velto/historial/g.json", "{\"id\":\"g\",\"path\":\"p\",\"before\":null,\"after\":\"x\",\"reason\":\"\",\"origin\":\"o\",\"created\":7} ");
  auto h = load_history(v.root());
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0].id, "g");
  EXPECT_EQ(h[1].id, "d");  // equal created: greater id first
  EXPECT_EQ(h[1].before, "b");
  EXPECT_EQ(h[2].id, "c");
  EXPECT_EQ(h[2].before, std::nullopt);
}

}  // namespace
}  // namespace velto
