/*
 * Implements the search, read and write tools over a session and describes them in one table.
 * call_brain_tool finds a record by name and runs its function, and the descriptor list is built
 * from the same records, so a tool added to the table is both advertised and callable. Search and
 * read load the vault on each call and write leaves that to write_note, so no notes are cached
 * between calls. A missing required text comes back as a failed reply, not as an exception.
 */
#include "brain/brain_tools.hpp"

#include <unordered_set>

#include "brain/agent_write.hpp"
#include "brain/front_matter.hpp"
#include "brain/links.hpp"
#include "brain/search.hpp"
#include "core/text.hpp"
#include "mcp/tool_descriptor.hpp"

namespace velto {
namespace {

ToolReply fail(std::string text) { return tool_error(std::move(text)); }
ToolReply answer(std::string text) { return tool_ok(std::move(text)); }

// A required text: a JSON string that is not blank.
const std::string* required_text(const json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return nullptr;
  // The result points into args, so it is valid only while args lives unchanged.
  const std::string& s = it->get_ref<const std::string&>();
  return is_blank(s) ? nullptr : &s;
}

ToolReply missing(const char* key) { return fail(std::string("Falta `") + key + "`."); }

// A missing or unusable limit, such as -3, 2.5 or "5", falls back to 10. Whole numbers are clamped
// to 1..50: 0 gives 1 and 200 gives 50.
std::size_t search_limit(const json& args) {
  if (!args.is_object()) return 10;
  auto it = args.find("limit");
  if (it == args.end()) return 10;
  std::uint64_t n;
  if (it->is_number_unsigned()) {
    n = it->get<std::uint64_t>();
  } else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    // A non-negative number can also be stored as a signed integer, for example when built in code
    // and not parsed, so that form is accepted too.
    n = static_cast<std::uint64_t>(it->get<std::int64_t>());
  } else {
    return 10;
  }
  return n == 0 ? 1 : n > 50 ? 50 : static_cast<std::size_t>(n);
}

// Takes links from the body without the front matter, resolves them from the note's own path and
// keeps each target once, in order of first appearance. Links the index cannot resolve are left
// out, so the result also depends on which notes the index was built from.
std::vector<std::string> outgoing_links(const Note& note, const LinkIndex& index) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const WikiLink& link : extract_links(split_front_matter(note.content).body)) {
    auto target = index.resolve(link.target, note.path);
    if (target && seen.insert(*target).second) out.push_back(*target);
  }
  return out;
}

std::string join_or_dash(const std::vector<std::string>& items) {
  if (items.empty()) return "-";
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += items[i];
  }
  return out;
}

ToolReply tool_search(const BrainSession& s, const json& args) {
  std::size_t limit = search_limit(args);
  const std::string* query = required_text(args, "query");
  if (!query) return missing("query");
  LoadOptions options;
  options.links = false;
  options.modified = false;
  std::vector<Note> notes = load_vault_full(s.root, options).notes;
  std::vector<SearchHit> hits = search_notes(notes, query_words(*query), true, s.project, limit);
  if (hits.empty()) return answer("No notes match.");
  std::string out;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    if (i) out += '\n';
    out += hits[i].path + "\n  " + hits[i].snippet;
  }
  return answer(std::move(out));
}

ToolReply tool_read(const BrainSession& s, const json& args) {
  LoadOptions options;
  // The loader's links are not needed: outgoing_links takes them from the content and resolves
  // them against the scoped index below.
  options.links = false;
  std::vector<Note> notes = load_vault_full(s.root, options).notes;
  const std::string* note_arg = required_text(args, "note");
  if (!note_arg) return missing("note");
  std::string ref(trim(*note_arg));
  std::vector<const Note*> in_scope;
  std::vector<std::string> scope;
  for (const Note& n : notes) {
    if (note_in_scope(n.path, s.project)) {
      in_scope.push_back(&n);
      scope.push_back(n.path);
    }
  }
  // Built only from notes in scope, so the reference, the outgoing links and the backlinks are all
  // resolved without the notes of other projects.
  LinkIndex index(scope);
  std::optional<std::string> path;
  // A reference ending in ".md" is first tried as an exact path, which wins over whatever the
  // index would make of it.
  if (ref.size() >= 3 && ref.substr(ref.size() - 3) == ".md") {
    for (const auto& p : scope)
      if (p == ref) path = p;
  }
  // Reached by titles, and by ".md" references that match no path exactly.
  if (!path) path = index.resolve(ref, "");
  if (!path) return fail("No hay ninguna nota con ese nombre que este chat pueda ver.");
  const Note* note = nullptr;
  for (const Note* n : in_scope)
    if (n->path == *path) note = n;
  std::vector<std::string> backlinks;
  for (const Note* n : in_scope) {
    // Backlinks come from resolving the links of each visible note again, so a read costs a pass
    // over all of them. The note itself is included: one that links to itself appears under both
    // headings.
    for (const auto& target : outgoing_links(*n, index)) {
      if (target == *path) {
        backlinks.push_back(n->path);
        break;
      }
    }
  }
  // The header lines come before the separator and are not part of the note; the write tool's
  // schema tells agents not to send them back.
  return answer("Path: " + note->path + "\nLinks to: " + join_or_dash(outgoing_links(*note, index)) +
                "\nLinked from: " + join_or_dash(backlinks) + "\n\n----- note -----\n" + note->content);
}

ToolReply tool_write(const BrainSession& s, const json& args) {
  const std::string* note = required_text(args, "note");
  if (!note) return missing("note");
  const std::string* content = required_text(args, "content");
  if (!content) return missing("content");
  std::string reason;
  // args is known to be an object here, since note and content were found in it. A missing or
  // non-string reason stays empty and does not stop the write.
  if (auto it = args.find("reason"); it != args.end() && it->is_string()) reason = it->get<std::string>();
  // Scope checks, the choice between creating and updating, and the history entry all happen in
  // write_note; the session supplies the root, project, origin and clock.
  auto r = write_note(s.root, s.project, *note, *content, reason, s.origin, *s.clock);
  if (!r) return fail(r.error());
  return answer(std::move(r).value());
}

json search_schema() {
  return input_schema(json{{"query", schema_string_property("Words to look for")},
                           {"limit", schema_number_property("How many results (default 10)")}},
                      {"query"});
}

json read_schema() {
  return input_schema(json{{"note", schema_string_property("The note's path (as brain_search gives it) or its title")}},
                      {"note"});
}

json write_schema() {
  return input_schema(
      json{{"note", schema_string_property("Title for a new note, or the path/title of the note to change")},
           {"content", schema_string_property("The whole note in markdown, and nothing else: no path or link lists "
                                              "from brain_read. Obsidian frontmatter (tags) and [[links]] are welcome.")},
           {"reason", schema_string_property("What changed and why, in a sentence, for the user's activity list")}},
      {"note", "content", "reason"});
}

// Each record holds the name, the description, the function that builds the schema, a flag and the
// function to run. The flag is true for the two tools that only read and false for the one that
// writes. Schemas are functions, so setting up the table builds no JSON.
const ToolRecord<BrainSession> kTools[] = {
    {"brain_search",
     "Searches the brain's notes by words (accents don't matter). Returns paths, snippets, and whether each note "
     "is reviewed.",
     search_schema, true, tool_search},
    {"brain_read", "Reads a note: its content, the notes it links to and the ones linking to it.", read_schema, true,
     tool_read},
    {"brain_write",
     "Writes a note: a new one, or a new version of an existing one (pass the whole note; read it first). Velto "
     "keeps the version before, so the user can undo it.",
     write_schema, false, tool_write},
};

}  // namespace

// The span refers to a table with static lifetime, so it can be kept.
std::span<const ToolRecord<BrainSession>> brain_tools() { return kTools; }

json brain_tool_list() { return tool_list(brain_tools()); }

ToolReply call_brain_tool(const BrainSession& session, const std::string& name, const json& arguments) {
  // Standard exceptions from a tool, such as a failed load, stop here and become a failed reply,
  // so the caller has one kind of failure to handle.
  try {
    if (const auto* tool = find_tool(brain_tools(), name)) return tool->run(session, arguments);
    return fail("Herramienta desconocida: " + name);
  } catch (const std::exception& e) {
    return fail(std::string("internal error: ") + e.what());
  }
}

}  // namespace velto
