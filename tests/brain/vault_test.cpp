// The vault on disk: folders, which files are notes, loading, saving, deleting.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "brain/vault.hpp"
#include "brain_fixture.hpp"

namespace velto {
namespace {

using testing::TempVault;
namespace fs = std::filesystem;

// Exercises the vault functions on real folders, from a root path typed by the user to notes
// loaded, saved and deleted under it. Each test builds its own temporary vault, calls one function
// and then looks both at the returned error text and at what is on disk. Errors are compared
// whole, including the system's reason, so they depend on which step fails first. The home folder
// rules need the process's HOME changed, which is put back when the guard goes out of scope.
class HomeGuard {
 public:
  HomeGuard() {
    // The text is copied because a later setenv may invalidate the pointer getenv returned.
    if (const char* h = getenv("HOME")) saved_ = h;
  }
  // Runs even when an ASSERT leaves the test early. A HOME that was absent is unset again, not
  // left as an empty string.
  ~HomeGuard() {
    if (saved_) setenv("HOME", saved_->c_str(), 1);
    else unsetenv("HOME");
  }

 private:
  std::optional<std::string> saved_;
};

TEST(ExpandHome, FollowsTheHomeRules) {
  // Must come before the first setenv, or the changed value would be the one restored.
  HomeGuard guard;
  setenv("HOME", "/home/ana", 1);
  EXPECT_EQ(expand_home("~/notas"), fs::path("/home/ana/notas"));
  EXPECT_EQ(expand_home("~"), fs::path("/home/ana"));
  // What follows `~/` is itself absolute here, and appending an absolute path replaces the home
  // folder.
  EXPECT_EQ(expand_home("~//abs"), fs::path("/abs"));
  EXPECT_EQ(expand_home("~ana/notas"), fs::path("~ana/notas"));
  unsetenv("HOME");
  // Without HOME a lone `~` becomes an empty path, while `~/notas` stays as typed; both are then
  // refused as not absolute.
  EXPECT_EQ(expand_home("~"), fs::path());
  EXPECT_EQ(expand_home("~/notas"), fs::path("~/notas"));
  // Still relative: refused rather than made in the working folder.
  EXPECT_FALSE(ensure_vault_folders(expand_home("~/notas")).ok());
  EXPECT_EQ(ensure_vault_folders(expand_home("~")).error(), "La carpeta del cerebro no es una ruta absoluta: ");
  EXPECT_FALSE(fs::exists("~"));
}

TEST(EnsureVaultFolders, CreatesTheThreeFoldersOrReportsTheRoot) {
  TempVault v;
  // Neither `nuevo` nor `cerebro` exists yet, so missing parents have to be created too.
  fs::path root = v.at("nuevo/cerebro");
  ASSERT_TRUE(ensure_vault_folders(root).ok());
  for (const char* sub : {"Global", "Proyectos", ".velto/historial"}) EXPECT_TRUE(fs::is_directory(root / sub));
  EXPECT_TRUE(ensure_vault_folders(root).ok());
  // A regular file in the place of a parent folder makes creation fail whatever the user's
  // permissions are.
  v.write("archivo", "x");
  Status st = ensure_vault_folders(v.at("archivo/cerebro"));
  EXPECT_EQ(st.error(), "No se pudo crear el cerebro en " + v.at("archivo/cerebro").string() + ": Not a directory");
}

TEST(ValidateNotePath, NormalisesOrRefuses) {
  EXPECT_EQ(validate_note_path("  Global\\x.md ").value(), "Global/x.md");
  EXPECT_EQ(validate_note_path("a/b/c.md").value(), "a/b/c.md");
  // The extension must be a lowercase `.md`, and empty, hidden and parent segments are refused.
  // The last value gives its length, 13, because a plain literal would end at the NUL byte.
  for (const std::string& bad : std::vector<std::string>{"/x.md", "x.txt", "Global//x.md", "Global/.x.md", "../x.md", ".md", "", "x.MD",
                          "Global/x.md/", std::string("Global/a\0b.md", 13)}) {
    auto r = validate_note_path(bad);
    ASSERT_FALSE(r.ok()) << bad;
  }
  // The message shows the path after trimming and after backslashes became slashes, not as it was
  // given.
  EXPECT_EQ(validate_note_path(" ..\\x.md").error(), "Ruta de nota no válida: ../x.md");
}

TEST(ProjectOfPath, NeedsAFolderBelowTheProject) {
  EXPECT_EQ(project_of_path("Proyectos/tienda/x.md"), "tienda");
  EXPECT_EQ(project_of_path("Proyectos/tienda/api/y.md"), "tienda");
  EXPECT_EQ(project_of_path("Proyectos/x.md"), std::nullopt);
  EXPECT_EQ(project_of_path("Global/x.md"), std::nullopt);
  EXPECT_EQ(project_of_path("x.md"), std::nullopt);
}

TEST(LoadVault, ListsOnlyRealNotesWithTheirFields) {
  TempVault v;
  // `[[Pago]]` and `[[pago.md]]` both lead to this same note, so it is listed once; the repeated
  // `[[Nada]]` also counts once. The `#` is dropped from the tag.
  v.write("Global/Pago.md", "---\ntags: ['#pagos', x]\nautor: ia\n---\nVer [[Pago]], [[pago.md]] y [[Nada]] [[Nada]]");
  v.write("Global/Idea.MD", "not a note");
  v.write("Global/.oculta.md", "hidden");
  v.write(".velto/historial/x.md", "hidden folder");
  v.write("Proyectos/web/API.md", "---\nAutor: [ia, otro]\netiquetas: e\ntags:\n---\n[[Global/Pago]]");
  // The field name matches in any case, as `Autor` above shows, but the value does not: `IA` is
  // not taken as `ia`.
  v.write("Raiz.md", "---\nautor: IA\n---\n");
  // A lone 0xE9 byte is not valid UTF-8, so this file is left out of the list.
  v.write("Latin1.md", std::string("caf\xe9"));
  fs::create_symlink(v.at("Raiz.md"), v.at("Global/Enlace.md"));
  auto notes = load_vault(v.root());
  // Eight entries were made and three are notes. The checks below index them, relying on the list
  // being in path order.
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].path, "Global/Pago.md");
  EXPECT_EQ(notes[0].title, "Pago");
  EXPECT_EQ(notes[0].tags, (std::vector<std::string>{"pagos", "x"}));
  EXPECT_TRUE(notes[0].by_ai);
  EXPECT_EQ(notes[0].links, (std::vector<std::string>{"Global/Pago.md"}));
  EXPECT_EQ(notes[0].unresolved, (std::vector<std::string>{"Nada"}));
  // Milliseconds since the epoch; a value in seconds would be far below this bound.
  EXPECT_GT(notes[0].modified, 1600000000000u);
  EXPECT_EQ(notes[1].path, "Proyectos/web/API.md");
  EXPECT_EQ(notes[1].project, "web");
  EXPECT_TRUE(notes[1].by_ai);
  EXPECT_TRUE(notes[1].tags.empty());  // "tags" wins over "etiquetas", even without values
  EXPECT_EQ(notes[1].links, (std::vector<std::string>{"Global/Pago.md"}));
  EXPECT_EQ(notes[2].path, "Raiz.md");
  EXPECT_FALSE(notes[2].by_ai);
  EXPECT_EQ(notes[2].project, std::nullopt);
  // The record is compared up to `modified`, since that value changes with each run.
  std::string record = note_record(notes[2]);
  EXPECT_EQ(record.substr(0, record.find("\"modified\":")),
            "{\"path\":\"Raiz.md\",\"title\":\"Raiz\",\"project\":null,\"tags\":[],\"byAi\":false,\"links\":[],"
            "\"unresolved\":[],");
  EXPECT_TRUE(load_vault(v.at("missing")).empty());
}

TEST(SaveNote, WritesAtomicallyWithinTheLimit) {
  TempVault v;
  fs::path root = v.at("cerebro");
  ASSERT_TRUE(save_note(root, "Global/Nueva.md", "hola").ok());
  EXPECT_EQ(v.read("cerebro/Global/Nueva.md"), "hola");
  // Saving makes the folders its note needs, not the vault's whole set.
  EXPECT_FALSE(fs::exists(root / "Proyectos"));
  ASSERT_TRUE(save_note(root, "Global/Nueva.md", std::string(kMaxNoteBytes, 'x')).ok());
  // One byte over the limit is refused before any folder is made, which the next check relies on.
  EXPECT_EQ(save_note(root, "Global/Otra/N.md", std::string(kMaxNoteBytes + 1, 'x')).error(),
            "La nota es demasiado grande.");
  EXPECT_FALSE(fs::exists(root / "Global/Otra"));
  EXPECT_EQ(save_note(root, "../fuera.md", "x").error(), "Ruta de nota no válida: ../fuera.md");
  // No temporary file is left behind.
  std::size_t entries = 0;
  for (auto& e : fs::directory_iterator(root / "Global")) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1u);
  // Writing a file below it makes `Carpeta.md` a folder, so the note cannot take its place.
  v.write("cerebro/Global/Carpeta.md/x", "");
  EXPECT_EQ(save_note(root, "Global/Carpeta.md", "x").error(), "No se pudo guardar Global/Carpeta.md: Is a directory");
  v.write("cerebro/file", "");
  EXPECT_EQ(save_note(root, "file/x.md", "x").error(), "Not a directory");
}

TEST(SaveNote, NeverFollowsLinksOutOfTheVault) {
  TempVault v;
  fs::path root = v.at("cerebro");
  v.write("fuera/secreto.md", "secreto");
  fs::create_directories(root);
  // One link stands for a folder on the way and the other for the note itself, so both positions
  // in a path are covered.
  fs::create_symlink(v.at("fuera"), root / "Global");
  fs::create_symlink(v.at("fuera/secreto.md"), root / "Nota.md");
  EXPECT_FALSE(save_note(root, "Global/secreto.md", "pisado").ok());
  EXPECT_FALSE(save_note(root, "Nota.md", "pisado").ok());
  EXPECT_FALSE(delete_note(root, "Global/secreto.md").ok());
  EXPECT_EQ(v.read("fuera/secreto.md"), "secreto");
}

TEST(DeleteNote, RemovesTheFileOrExplains) {
  TempVault v;
  v.write("Global/A.md", "a");
  ASSERT_TRUE(delete_note(v.root(), "Global\\A.md").ok());
  EXPECT_FALSE(v.exists("Global/A.md"));
  // Deleting the last note leaves its folder in place.
  EXPECT_TRUE(fs::is_directory(v.at("Global")));
  EXPECT_EQ(delete_note(v.root(), "Global/A.md").error(), "No se pudo borrar Global/A.md: No such file or directory");
  EXPECT_EQ(delete_note(v.root(), "x.txt").error(), "Ruta de nota no válida: x.txt");
}

}  // namespace
}  // namespace velto
