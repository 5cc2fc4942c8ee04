/*
 * Turns what could not be saved into the text of one question for the user. read_unsaved_notes
 * picks the usable entries out of the page's JSON; quit_question then writes a paragraph for each
 * note and each store it names, and chooses a title that fits the mix. With nothing to report it
 * returns no question.
 */
#include "services/quit_question.hpp"

namespace velto {

namespace {

// "Global/Plan.md" → "Plan".
std::string note_title(const std::string& path) {
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  // A note called just .md keeps its name, which would otherwise end up empty.
  if (name.size() > 3 && name.ends_with(".md")) name.resize(name.size() - 3);
  return name;
}

std::string sentence(std::string text) {
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

}  // namespace

std::vector<UnsavedNote> read_unsaved_notes(const json& answer) {
  std::vector<UnsavedNote> out;
  if (!answer.is_array()) return out;
  for (const auto& e : answer) {
    if (!e.is_object()) continue;
    auto path = e.find("path");
    auto error = e.find("error");
    if (path == e.end() || !path->is_string() || path->get<std::string>().empty()) continue;
    UnsavedNote n;
    n.path = path->get<std::string>();
    // A missing or non-text error becomes empty, and quit_question then writes its own sentence
    // from the path.
    n.error = error != e.end() && error->is_string() ? error->get<std::string>() : "";
    auto kept = e.find("kept");
    n.kept = kept != e.end() && kept->is_boolean() && kept->get<bool>();
    out.push_back(std::move(n));
  }
  return out;
}

std::optional<QuitQuestion> quit_question(const std::vector<UnsavedNote>& notes,
                                          const std::vector<UnwrittenStore>& stores) {
  std::vector<std::string> parts;
  for (const auto& n : notes) {
    std::string why = sentence(n.error.empty() ? "No se pudo guardar " + n.path : n.error);
    parts.push_back(why + "\n" +
                    (n.kept ? "Velto guardó una copia en su carpeta de datos y te la ofrecerá cuando abras la nota."
                            : "Si sales, se pierde lo que escribiste en ella."));
  }
  bool settings = false, others = false;
  for (const auto& s : stores) {
    const std::string name = s.file.filename().string();
    // Skipped before the flags are set, so a failure to write the note copies does not alter the
    // title either.
    if (name == "unsaved-notes.json") continue;
    std::string then;
    if (name == "velto.json") {
      settings = true;
      then = "Si sales, se pierde el último cambio de los ajustes.";
    } else {
      others = true;
      then = name.starts_with("local-chat-") ? "Si sales, se pierde lo último de una conversación con el modelo local."
                                             : "Si sales, se pierde el último cambio de " + name + ".";
    }
    parts.push_back(sentence(s.error) + "\n" + then);
  }
  if (parts.empty()) return std::nullopt;

  QuitQuestion q;
  // Neither flag set means that the parts all came from notes, and parts is not empty here, so
  // notes[0] exists.
  if (!settings && !others)
    q.title = notes.size() == 1 ? "¿Salir sin guardar la nota «" + note_title(notes[0].path) + "»?"
                                : "¿Salir sin guardar " + std::to_string(notes.size()) + " notas?";
  else if (settings && !others && notes.empty())
    q.title = "¿Salir sin guardar los ajustes?";
  else
    q.title = "¿Salir sin guardar los cambios?";
  for (std::size_t i = 0; i < parts.size(); ++i) q.text += (i ? "\n\n" : "") + parts[i];
  return q;
}

}  // namespace velto
