// The brain commands through the dispatcher, as the interface calls them.
#include <gtest/gtest.h>

#include <filesystem>

#include "brain/brain_commands.hpp"
#include "brain/history.hpp"
#include "brain_fixture.hpp"

namespace velto {
namespace {

using testing::TempVault;
namespace fs = std::filesystem;

// A host with no page behind it: there is no channel to hand out and events are dropped, so the
// tests see nothing but the answer of a command.
class NoPage : public AppHost {
 public:
  ChannelPtr channel(std::uint32_t) override { return nullptr; }
  void emit(const std::string&, const json&) override {}
};

class BrainCommands : public ::testing::Test {
 protected:
  BrainCommands() { register_brain_commands(d); }
  // Sends one command through the dispatcher and returns its answer. The callback writes to a
  // local variable, so the command has to answer before dispatch returns. Should it not answer by
  // then, the result stays a failure reading "unanswered", which shows up in the message of ok().
  Answer call(const std::string& name, json args) {
    Answer out{false, "unanswered"};
    CallPayload payload;
    payload.value = std::move(args);
    EXPECT_TRUE(d.dispatch(name, payload, host, [&](Answer a) { out = std::move(a); })) << name;
    return out;
  }
  // Returns the answer as JSON text, so a string result keeps its quotes and escapes and has to be
  // compared with them.
  std::string ok(const std::string& name, json args) {
    Answer a = call(name, std::move(args));
    EXPECT_TRUE(a.ok) << name << ": " << a.json;
    return a.json;
  }
  // Returns the message of a refused command; unlike a successful string answer, it comes as plain
  // text without quotes.
  std::string err(const std::string& name, json args) {
    Answer a = call(name, std::move(args));
    EXPECT_FALSE(a.ok) << name << ": " << a.json;
    return a.json;
  }
  std::string vault() const { return v.root().string(); }

  Dispatcher d;
  NoPage host;
  TempVault v;
};

TEST_F(BrainCommands, ListCreatesTheVaultOthersCreateNothing) {
  std::string fresh = v.at("nuevo").string();
  EXPECT_EQ(ok("brain_search", {{"vault", fresh}, {"query", "x"}}), "[]");
  EXPECT_EQ(ok("brain_history", {{"vault", fresh}}), "[]");
  EXPECT_EQ(ok("brain_index", {{"vault", fresh}, {"max", 100}}), "\"The brain has no notes yet.\"");
  // Has to be checked before brain_list runs, since that command creates the folder.
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(ok("brain_list", {{"vault", fresh}}), "[]");
  EXPECT_TRUE(fs::is_directory(v.at("nuevo/.velto/historial")));
  EXPECT_EQ(err("brain_list", {{"vault", "relativa"}}), "La carpeta del cerebro no es una ruta absoluta: relativa");
  // A relative vault would have been created under the working directory of the test.
  EXPECT_FALSE(fs::exists("relativa"));
}

// The listing is written by hand: every field in its order, texts escaped as
// JSON escapes them, and each link once, however many a note holds.
TEST_F(BrainCommands, ListWritesEveryNoteRecordInOrder) {
  // Covers three ways to write a tag: in double quotes, where the backslash stays a plain
  // character, in single quotes around a real tab, and bare. The quotes in the file name must come
  // out escaped in path and title.
  v.write("Global/Dice \"hola\".md", "---\ntags: [\"a\\b\", 'tab\tc', ñandú]\nautor: ia\n---\n[[Falta \"x\"]] [[Otra]]");
  v.write("Proyectos/web/Otra.md", "hola");
  std::string many;
  // Two rounds of twenty names repeat every N link once and name Otra forty times, yet the record
  // must show twenty unresolved names and one link.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 20; ++i) many += "[[N" + std::to_string(i) + "]] [[Otra]] ";
  v.write("Proyectos/web/Muchos.md", many);
  std::string listed = ok("brain_list", {{"vault", vault()}});
  json notes = json::parse(listed);
  ASSERT_EQ(notes.size(), 3u);
  // Stops just before "modified", whose value depends on when the file was written; the check
  // after it looks at its type alone.
  EXPECT_EQ(listed.substr(0, listed.find("\"modified\":")),
            "[{\"path\":\"Global/Dice \\\"hola\\\".md\",\"title\":\"Dice \\\"hola\\\"\",\"project\":null,"
            "\"tags\":[\"a\\\\b\",\"tab\\tc\",\"ñandú\"],\"byAi\":true,\"links\":[\"Proyectos/web/Otra.md\"],"
            "\"unresolved\":[\"Falta \\\"x\\\"\"],");
  EXPECT_TRUE(notes[0]["modified"].is_number_unsigned());
  EXPECT_EQ(notes[1]["path"], "Proyectos/web/Muchos.md");
  EXPECT_EQ(notes[1]["project"], "web");
  EXPECT_EQ(notes[1]["links"], json::array({"Proyectos/web/Otra.md"}));
  std::vector<std::string> unresolved;
  // The expected order is that of first appearance: N2 comes before N10, which sorting as text
  // would reverse.
  for (int i = 0; i < 20; ++i) unresolved.push_back("N" + std::to_string(i));
  EXPECT_EQ(notes[1]["unresolved"], json(unresolved));
  EXPECT_EQ(notes[2]["path"], "Proyectos/web/Otra.md");
}

// With several arguments missing, the first one in the command's own order is reported: vault,
// though path is absent too. An array has no keys and fails the same way. The agent call lacks
// both project and input, but project is optional, so the message names input.
TEST_F(BrainCommands, ReadsArgumentsInOrder) {
  EXPECT_EQ(err("brain_read", json::object()),
            "invalid args `vault` for command `brain_read`: command brain_read missing required key vault");
  EXPECT_EQ(err("brain_read", json::array()),
            "invalid args `vault` for command `brain_read`: command brain_read missing required key vault");
  EXPECT_EQ(err("brain_agent_call", {{"vault", vault()}, {"agent", "a"}, {"name", "brain_read"}}),
            "invalid args `input` for command `brain_agent_call`: command brain_agent_call missing required key input");
  EXPECT_EQ(err("brain_index", {{"vault", vault()}, {"max", -1}}),
            "invalid args `max` for command `brain_index`: invalid value: integer `-1`, expected usize");
}

TEST_F(BrainCommands, WriteReadDeleteAsTheUserDoes) {
  std::string fresh = v.at("otro").string();
  EXPECT_EQ(ok("brain_write", {{"vault", fresh}, {"path", "Global/Nueva.md"}, {"content", "---\nx: 1\n---\nhola"}}), "null");
  // Writing makes the folders the note needs and not the usual layout of a vault.
  EXPECT_FALSE(fs::exists(v.at("otro/Proyectos")));
  // Here a backslash does separate folders, unlike in the references an agent writes.
  EXPECT_EQ(ok("brain_read", {{"vault", fresh}, {"path", "Global\\Nueva.md"}}), "\"---\\nx: 1\\n---\\nhola\"");
  // The history holds agents' changes; what the user writes is not recorded.
  EXPECT_EQ(ok("brain_history", {{"vault", fresh}}), "[]");
  EXPECT_EQ(err("brain_read", {{"vault", fresh}, {"path", "../secreto.md"}}), "Ruta de nota no válida: ../secreto.md");
  EXPECT_EQ(err("brain_read", {{"vault", fresh}, {"path", "Global/No.md"}}),
            "No se pudo leer Global/No.md: No such file or directory");
  EXPECT_EQ(ok("brain_delete", {{"vault", fresh}, {"path", "Global/Nueva.md"}}), "null");
  EXPECT_EQ(err("brain_delete", {{"vault", fresh}, {"path", "Global/Nueva.md"}}),
            "No se pudo borrar Global/Nueva.md: No such file or directory");
}

TEST_F(BrainCommands, ReadsTheStartOfANoteTooLargeToShowWhole) {
  // "ñ" is two bytes: a cut inside it ends before it.
  v.write("Global/Larga.md", "abcñ" + std::string(100, 'x'));
  // The note has 3 + 2 + 100 = 105 bytes. A limit of 4 falls between the two bytes of "ñ", so the
  // text goes back to "abc"; a limit of 5 takes the letter whole. The size given is that of the
  // full note, which lets the caller tell that it was cut.
  EXPECT_EQ(ok("brain_read_part", {{"vault", vault()}, {"path", "Global/Larga.md"}, {"max", 4}}),
            "{\"text\":\"abc\",\"size\":105}");
  EXPECT_EQ(ok("brain_read_part", {{"vault", vault()}, {"path", "Global/Larga.md"}, {"max", 5}}),
            "{\"text\":\"abcñ\",\"size\":105}");
  v.write("Global/Corta.md", "hola");
  EXPECT_EQ(ok("brain_read_part", {{"vault", vault()}, {"path", "Global/Corta.md"}, {"max", 4}}),
            "{\"text\":\"hola\",\"size\":4}");
  EXPECT_EQ(ok("brain_read_part", {{"vault", vault()}, {"path", "Global/Corta.md"}, {"max", 100}}),
            "{\"text\":\"hola\",\"size\":4}");
  EXPECT_EQ(err("brain_read_part", {{"vault", vault()}, {"path", "../x.md"}, {"max", 4}}), "Ruta de nota no válida: ../x.md");
  EXPECT_EQ(err("brain_read_part", {{"vault", vault()}, {"path", "Global/No.md"}, {"max", 4}}),
            "No se pudo leer Global/No.md: No such file or directory");
  EXPECT_EQ(err("brain_read_part", {{"vault", vault()}, {"path", "Global/Corta.md"}, {"max", -1}}),
            "invalid args `max` for command `brain_read_part`: invalid value: integer `-1`, expected usize");
  // The bad byte lies within the first ten, with more text after it. It is not a letter split by
  // the limit, so the answer is an error and not a shorter text.
  v.write("Global/Rota.md", std::string("ok\xff") + std::string(100, 'x'));
  EXPECT_EQ(err("brain_read_part", {{"vault", vault()}, {"path", "Global/Rota.md"}, {"max", 10}}),
            "No se pudo leer Global/Rota.md: stream did not contain valid UTF-8");
}

TEST_F(BrainCommands, RenameRewritesTheLinksThatNamedTheNote) {
  // Holds the same link in the front matter and in the body. The body link is rewritten, the one
  // in the front matter stays.
  v.write("Global/A.md", "---\nver: [[A]]\n---\nyo [[A]]");
  // Gathers the forms a link can take: bare, with alias and other case, by path with a heading,
  // and padded with blanks. The new name replaces just the target, so alias, heading and blanks
  // survive. Links in a fence or in inline code are text and stay.
  v.write("Global/Otra.md",
          "[[A]] [[a|ver A]] [[Global/A#Uso]] [[ A ]]\n```\n[[A]]\n```\n`[[A]]`");
  // Gives project x an A of its own. From that folder a bare [[A]] means this note, so the rename
  // must leave it, while [[Global/A]] beside it must change.
  v.write("Proyectos/x/A.md", "propia");
  v.write("Proyectos/x/Usa.md", "[[A]] [[Global/A]]");
  EXPECT_EQ(ok("brain_rename", {{"vault", vault()}, {"from", "Global/A.md"}, {"to", "Proyectos/web/B.md"}}), "null");
  EXPECT_FALSE(v.exists("Global/A.md"));
  EXPECT_EQ(v.read("Proyectos/web/B.md"), "---\nver: [[A]]\n---\nyo [[B]]");
  EXPECT_EQ(v.read("Global/Otra.md"),
            "[[B]] [[B|ver A]] [[Proyectos/web/B#Uso]] [[ B ]]\n```\n[[A]]\n```\n`[[A]]`");
  EXPECT_EQ(v.read("Proyectos/x/Usa.md"), "[[A]] [[Proyectos/web/B]]");  // its bare [[A]] is its own folder's
  // Renaming a note to its own path counts as a taken target and is refused, and the file keeps
  // its text.
  EXPECT_EQ(err("brain_rename", {{"vault", vault()}, {"from", "Proyectos/x/A.md"}, {"to", "Proyectos/x/A.md"}}),
            "Ya existe una nota en Proyectos/x/A.md.");
  EXPECT_EQ(err("brain_rename", {{"vault", vault()}, {"from", "Proyectos/x/A.md"}, {"to", "Global/Otra.md"}}),
            "Ya existe una nota en Global/Otra.md.");
  EXPECT_EQ(v.read("Proyectos/x/A.md"), "propia");
  EXPECT_EQ(err("brain_rename", {{"vault", vault()}, {"from", "Global/No.md"}, {"to", "Global/Z.md"}}),
            "No such file or directory");
  EXPECT_EQ(err("brain_rename", {{"vault", vault()}, {"from", "a.txt"}, {"to", "b.txt"}}), "Ruta de nota no válida: a.txt");
}

// The 75 even notes hold the word twice and score 2, the 75 odd ones score 1. The hundred best are
// therefore all the even ones, in places 0 to 74, and then the first 25 odd ones. Numbering from
// 1000 gives every name four digits, so order by path is also order by number.
TEST_F(BrainCommands, SearchAnswersTheHundredBest) {
  for (int i = 0; i < 150; ++i)
    v.write("Global/N" + std::to_string(1000 + i) + ".md", i % 2 ? "clave" : "clave clave");
  // A query of blanks has no words and finds nothing, instead of matching every note.
  EXPECT_EQ(ok("brain_search", {{"vault", vault()}, {"query", "   "}}), "[]");
  json hits = json::parse(ok("brain_search", {{"vault", vault()}, {"query", "CLAVE"}}));
  ASSERT_EQ(hits.size(), 100u);
  EXPECT_EQ(hits[0]["path"], "Global/N1000.md");
  EXPECT_EQ(hits[0]["score"], 2);
  EXPECT_EQ(hits[74]["path"], "Global/N1148.md");
  EXPECT_EQ(hits[75]["path"], "Global/N1001.md");
}

TEST_F(BrainCommands, AgentCallsWriteHistoryThatUndoReverts) {
  std::string tools = ok("brain_agent_tools", json::object());
  EXPECT_EQ(tools.substr(0, 51), "[{\"annotations\":{\"readOnlyHint\":true},\"description\"");
  EXPECT_NE(tools.find("\"name\":\"brain_write\""), std::string::npos);

  std::string instructions = ok("brain_agent_instructions", {{"vault", vault()}, {"project", nullptr}});
  // A null project and an absent one mean the same.
  EXPECT_EQ(instructions, ok("brain_agent_instructions", {{"vault", vault()}}));
  // Listing the tools takes no vault, so it was asking for the instructions that created this
  // folder.
  EXPECT_TRUE(fs::is_directory(v.at(".velto/historial")));

  json input{{"note", "Idea"}, {"content", "hola"}, {"reason", "probar"}};
  EXPECT_EQ(ok("brain_agent_call", {{"vault", vault()}, {"project", "web"}, {"agent", "Velto"}, {"name", "brain_write"},
                                    {"input", input}}),
            "\"Created Proyectos/web/Idea.md.\"");
  // The tool name is judged before its input: the null input is not what the error is about.
  EXPECT_EQ(err("brain_agent_call", {{"vault", vault()}, {"agent", "a"}, {"name", "x"}, {"input", nullptr}}),
            "Herramienta desconocida: x");
  json history = json::parse(ok("brain_history", {{"vault", vault()}}));
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["before"], nullptr);
  EXPECT_EQ(history[0]["path"], "Proyectos/web/Idea.md");
  // The origin goes on with a part that is not fixed here, so only the agent's name and the
  // separator are compared.
  EXPECT_EQ(history[0]["origin"].get<std::string>().substr(0, 7), "Velto, ");
  std::string raw = ok("brain_history", {{"vault", vault()}});
  // Key order can be seen only in the raw text. The length adds the 8 characters before the id,
  // the id itself and the 10 characters after it.
  EXPECT_EQ(raw.substr(0, 8 + history[0]["id"].get<std::string>().size() + 10),
            "[{\"id\":\"" + history[0]["id"].get<std::string>() + "\",\"path\":\"");

  EXPECT_EQ(err("brain_undo", {{"vault", vault()}, {"id", "../x"}}), "Cambio no válido.");
  EXPECT_EQ(ok("brain_undo", {{"vault", vault()}, {"id", history[0]["id"]}}), "null");
  EXPECT_FALSE(v.exists("Proyectos/web/Idea.md"));
  EXPECT_EQ(err("brain_undo", {{"vault", vault()}, {"id", history[0]["id"]}}), "Ese cambio ya no está en el historial.");
}

TEST_F(BrainCommands, AgentCallAnswersAreCut) {
  // Has to match the heading that brain_read puts before a note without links. It takes 68
  // characters, so 29933 letters bring the answer to 30001, one more than fits.
  const std::string header = "Path: Global/Grande.md\nLinks to: -\nLinked from: -\n\n----- note -----\n";
  v.write("Global/Grande.md", std::string(30001 - header.size(), 'x'));
  std::string text = json::parse(ok("brain_agent_call", {{"vault", vault()}, {"agent", "a"}, {"name", "brain_read"},
                                                          {"input", {{"note", "Grande"}}}}))
                         .get<std::string>();
  // The cut keeps 30000 characters and adds the notice on top of them. Everything kept is ASCII,
  // so bytes and characters agree up to that point.
  EXPECT_EQ(text.size(), 30000u + std::string("\n… (1 more characters cut)").size()) << text.substr(0, 80);
  EXPECT_EQ(text.substr(30000), "\n… (1 more characters cut)");
}

}  // namespace
}  // namespace velto
