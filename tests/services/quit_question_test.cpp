/*
 * Checks the question shown before quitting while something could not be written. Notes and stores
 * that failed go in, and a title and a text come out, or nothing when there is nothing to lose.
 * The page's answer about its notes is read from JSON first, and whatever survives that reading
 * feeds the same question.
 */
#include "services/quit_question.hpp"

#include <gtest/gtest.h>

using namespace velto;

namespace {

const std::string kFull = "No space left on device";
const std::string kData = "/home/ana/.local/share/dev.velto.desktop/";

// The message repeats the path and reason in the form the question must quote, so the expected
// texts below are built from the same constants.
UnwrittenStore store(const std::string& name) { return {kData + name, "No se pudo guardar " + kData + name + ": " + kFull}; }

}  // namespace

// The title follows what is lost: a single note by its name without folder or extension, several
// notes by their number, the settings by themselves, and a general wording when notes and stores
// are mixed. The text has one paragraph for each failure, its reason and then what quitting means
// for it, with a blank line between them.
TEST(QuitQuestion, NamesWhatIsLostAndWhatIsKept) {
  const UnsavedNote plan{"Global/Plan.md", "No se pudo guardar Global/Plan.md: " + kFull, false};
  const UnsavedNote kept{"Proyectos/web/Ideas.md", "No se pudo guardar Proyectos/web/Ideas.md: Read-only file system",
                         true};
  struct Case {
    std::vector<UnsavedNote> notes;
    std::vector<UnwrittenStore> stores;
    std::string title;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{plan}, {}, "¿Salir sin guardar la nota «Plan»?",
       "No se pudo guardar Global/Plan.md: " + kFull + ".\nSi sales, se pierde lo que escribiste en ella."},
      {{plan, kept}, {}, "¿Salir sin guardar 2 notas?",
       "No se pudo guardar Global/Plan.md: " + kFull +
           ".\nSi sales, se pierde lo que escribiste en ella.\n\n"
           "No se pudo guardar Proyectos/web/Ideas.md: Read-only file system.\n"
           "Velto guardó una copia en su carpeta de datos y te la ofrecerá cuando abras la nota."},
      {{}, {store("velto.json")}, "¿Salir sin guardar los ajustes?",
       "No se pudo guardar " + kData + "velto.json: " + kFull + ".\nSi sales, se pierde el último cambio de los ajustes."},
      // The copies' own store is not named: its notes are, as not kept.
      {{plan}, {store("unsaved-notes.json")}, "¿Salir sin guardar la nota «Plan»?",
       "No se pudo guardar Global/Plan.md: " + kFull + ".\nSi sales, se pierde lo que escribiste en ella."},
      {{plan}, {store("velto.json"), store("local-chat-0f0e0d0c-ab12-4c3d-8e9f-0123456789ab.json")},
       "¿Salir sin guardar los cambios?",
       "No se pudo guardar Global/Plan.md: " + kFull + ".\nSi sales, se pierde lo que escribiste en ella.\n\n" +
           "No se pudo guardar " + kData + "velto.json: " + kFull +
           ".\nSi sales, se pierde el último cambio de los ajustes.\n\n" + "No se pudo guardar " + kData +
           "local-chat-0f0e0d0c-ab12-4c3d-8e9f-0123456789ab.json: " + kFull +
           ".\nSi sales, se pierde lo último de una conversación con el modelo local."},
  };
  for (const auto& c : cases) {
    auto q = quit_question(c.notes, c.stores);
    ASSERT_TRUE(q) << c.title;
    EXPECT_EQ(q->title, c.title);
    EXPECT_EQ(q->text, c.text);
  }
  // Everything written, or only the copies' store failing: no question.
  EXPECT_FALSE(quit_question({}, {}));
  // Without a note to name, a failure of the copies' store alone would ask about nothing the user
  // could lose.
  EXPECT_FALSE(quit_question({}, {store("unsaved-notes.json")}));
}

TEST(QuitQuestion, ReadsOnlyWellFormedEntriesOfThePagesAnswer) {
  // An entry needs a path that is not empty, so two of the six remain. A missing reason becomes an
  // empty string, and `kept` counts only as a JSON true: the text "yes" must not promise a copy.
  auto notes = read_unsaved_notes(json::parse(R"([
    {"path": "Global/Plan.md", "error": "No se pudo guardar Global/Plan.md: x", "kept": true},
    {"path": "Global/Otra.md", "kept": "yes"},
    {"path": ""}, {"error": "sin ruta"}, 3, null
  ])"));
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].path, "Global/Plan.md");
  EXPECT_EQ(notes[0].error, "No se pudo guardar Global/Plan.md: x");
  EXPECT_TRUE(notes[0].kept);
  EXPECT_EQ(notes[1].error, "");
  EXPECT_FALSE(notes[1].kept);
  // A note without a reason is still named.
  EXPECT_EQ(quit_question(notes, {})->text.rfind("No se pudo guardar Global/Plan.md: x.\nVelto guardó una copia", 0), 0u);
  // An answer that is not a list gives no notes, just like an empty list, and does not throw.
  for (const char* other : {"null", "{}", "\"x\"", "[]"}) EXPECT_TRUE(read_unsaved_notes(json::parse(other)).empty());
}
