/*
 * Builds the context that an agent's tools run in, and the text that tells an agent how to use the
 * vault. open_brain_session fixes the root, project, clock and origin once; brain_instructions
 * then loads the notes from disk and ends its text with the listing from note_index. note_in_scope
 * decides which notes the listing shows, and brain_read applies the same rule.
 */
#include "brain/brain_session.hpp"

#include <unordered_map>

#include "core/text.hpp"

namespace velto {

BrainSession open_brain_session(const std::string& vault, const std::optional<std::string>& project,
                                const std::string& agent, const Clock& clock) {
  BrainSession s;
  s.root = expand_home(vault);
  // The date is taken when the session opens, so a session kept past midnight UTC goes on using
  // its first date.
  s.origin = agent + ", " + utc_date(clock.now_ms());
  s.project = project;
  // Only the address is kept, so a clock passed in must outlive the session.
  s.clock = &clock;
  return s;
}

bool note_in_scope(const std::string& path, const std::optional<std::string>& project) {
  auto p = project_of_path(path);
  return !p || (project && *p == *project);
}

std::string note_index(const std::vector<Note>& notes, const std::optional<std::string>& project, std::size_t limit) {
  // Pointers into the caller's vector, which saves copying whole notes; they hold because notes
  // does not change during the call.
  std::vector<const Note*> kept;
  for (const Note& n : notes)
    if (note_in_scope(n.path, project)) kept.push_back(&n);
  if (kept.empty()) return "The brain has no notes yet.";
  std::string listing;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) listing += '\n';
    // A finished line looks like "- Global/x.md [a, b]", without the brackets when the note has no
    // tags.
    listing += "- " + kept[i]->path;
    if (!kept[i]->tags.empty()) {
      listing += " [";
      for (std::size_t t = 0; t < kept[i]->tags.size(); ++t) {
        if (t) listing += ", ";
        listing += kept[i]->tags[t];
      }
      listing += ']';
    }
  }
  // The full list is given only if it fits. One byte over the limit and it is replaced by counts
  // per folder, so a reader never takes a shortened list for the whole one.
  if (listing.size() <= limit) return listing;
  std::vector<std::string> folders;
  std::unordered_map<std::string, std::size_t> counts;
  for (const Note* n : kept) {
    std::size_t slash = n->path.rfind('/');
    // Cut at the last slash, so subfolders count on their own: "Global/a/x.md" adds to "Global/a",
    // not to "Global". A note at the root counts under "/".
    std::string folder = slash == std::string::npos ? "/" : n->path.substr(0, slash);
    // The count is 0 only at a folder's first note, so each folder is listed once, in the order
    // met; the unordered map alone would give no stable order.
    if (counts[folder]++ == 0) folders.push_back(folder);
  }
  std::string summary = "Too many notes to list; search them with brain_search. Folders:\n";
  for (const auto& f : folders) summary += "- " + f + " (" + std::to_string(counts[f]) + " notes)\n";
  return std::string(utf8_prefix_chars(summary, limit));
}

std::string brain_instructions(const BrainSession& session) {
  std::string scope = session.project ? "the global notes (`Global/`) and this project's (`Proyectos/" +
                                            *session.project + "/`)"
                                      : "the global notes (`Global/`)";
  // Loaded on each call, so the listing shows the vault as it is now. The limit bounds the listing
  // only, not the guidance around it.
  std::string listing = note_index(load_vault(session.root), session.project, kInstructionsIndexLimit);
  std::string text;
  text += "Velto's brain: the user's notes for AI agents (preferences, decisions, how things work). This chat sees " +
          scope +
          ". It is your memory here: when the user asks you to remember something, or you learn something worth "
          "keeping, write it with brain_write, never in other memory files. Keep it current: when a note is wrong "
          "or outdated, fix it.\n";
  text +=
      "- Before an important decision, or when the user refers to something you don't know, search it with "
      "brain_search and read the notes that matter with brain_read.\n";
  text +=
      "- When you learn something worth remembering in later chats (a decision and its reason, how something "
      "works, a preference the user stated), write a note with brain_write. Keep notes short and factual, one "
      "topic each, and link related notes with [[Title]]. Before writing, check with brain_search whether a note "
      "on it exists, and update that one instead of making another. Don't save what the code or git history "
      "already records, nor guesses: only what you checked or the user said.\n";
  text +=
      "- What holds everywhere (the user's preferences, how they like to work) goes in `Global/<Title>`; what is "
      "about this project, under a bare title, goes to this project's folder.\n";
  text += "\nNotes:\n";
  text += listing;
  return text;
}

}  // namespace velto
