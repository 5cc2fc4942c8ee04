/*
 * Offers the vault to the dispatcher as commands: handlers read their arguments, expand the vault
 * path, call the vault, history, search or session code, and wrap the result or error text as an
 * answer. Listing and the agent commands that open a session create the vault's folders first,
 * while reading, searching, history and watching only check the root. A session is opened anew for
 * each agent command, whereas a watch lives on after its command returns, until brain_unwatch or
 * shutdown ends it.
 */
#include "brain/brain_commands.hpp"

#include <algorithm>
#include <cstdint>

#include "brain/brain_session.hpp"
#include "brain/brain_tools.hpp"
#include "brain/history.hpp"
#include "brain/note_rename.hpp"
#include "brain/search.hpp"
#include "brain/vault.hpp"
#include "brain/vault_files.hpp"
#include "brain/vault_watch.hpp"
#include "core/text.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace {

inline constexpr std::size_t kCommandSearchLimit = 100;

// Success carries no data, so it is answered with null.
Answer from_status(const Status& st) { return st ? answer_null() : answer_error(st.error()); }

// The room is reserved up front so that filling the array with a known number of records does not
// regrow it.
ojson array_of(std::size_t reserve) {
  ojson a = ojson::array();
  a.get_ref<ojson::array_t&>().reserve(reserve);
  return a;
}

Answer brain_list(ArgReader& a) {
  fs::path root = expand_home(a.text("vault"));
  if (auto st = ensure_vault_folders(root); !st) return answer_error(st.error());
  return answer_raw(vault_listing(root));
}

Answer brain_read(ArgReader& a) {
  fs::path root = expand_home(a.text("vault"));
  std::string path_arg = a.text("path");
  // Validation comes before any disk access, and the validated path, not the raw argument, is what
  // gets opened and named in errors.
  auto path = validate_note_path(path_arg);
  if (!path) return answer_error(path.error());
  if (auto st = check_vault_root(root); !st) return answer_error(st.error());
  auto text = read_vault_file(root, *path);
  if (!text.ok()) return answer_error("No se pudo leer " + *path + ": " + system_error_text(text.err));
  // One bad byte fails the whole read; nothing is replaced or dropped.
  if (!is_valid_utf8(text.value)) return answer_error("No se pudo leer " + *path + ": stream did not contain valid UTF-8");
  return answer_text(text.value);
}

// The length of `s` without a character its end cuts short.
std::size_t complete_chars(std::string_view s) {
  // Steps back over continuation bytes to the last lead byte, then compares the bytes present with
  // the length that lead byte announces. For "a" followed by E2 82, back is 1 and the lead byte
  // needs 3 bytes; 1 + 1 is less than 3, so the result is 1 and only "a" is kept.
  std::size_t i = s.size();
  std::size_t back = 0;
  while (i > 0 && back < 4 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) --i, ++back;
  // Empty text, or continuation bytes only: with no lead byte to judge by, nothing is cut and the
  // UTF-8 check in brain_read_part decides.
  if (i == 0) return s.size();
  auto lead = static_cast<unsigned char>(s[i - 1]);
  std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return back + 1 < len ? i - 1 : s.size();
}

// The start of a note too large to show whole: at most `max` bytes, cut at a
// character boundary, and the size of the whole file.
Answer brain_read_part(ArgReader& a) {
  fs::path root = expand_home(a.text("vault"));
  std::string path_arg = a.text("path");
  std::uint64_t max = a.usize("max");
  auto path = validate_note_path(path_arg);
  if (!path) return answer_error(path.error());
  if (auto st = check_vault_root(root); !st) return answer_error(st.error());
  // Limited to SIZE_MAX before the cast, so a large max does not wrap to a small one where size_t
  // is narrower than 64 bits.
  auto head = read_vault_file_head(root, *path, static_cast<std::size_t>(std::min<std::uint64_t>(max, SIZE_MAX)));
  if (!head.ok()) return answer_error("No se pudo leer " + *path + ": " + system_error_text(head.err));
  FileHead& h = head.value;
  // Only a head shorter than the file may have been cut inside a character. A file read whole
  // keeps its end, so one that really ends in a broken character still fails the check below.
  if (h.text.size() < h.size) h.text.resize(complete_chars(h.text));
  if (!is_valid_utf8(h.text)) return answer_error("No se pudo leer " + *path + ": stream did not contain valid UTF-8");
  ojson out = ojson::object();
  out["text"] = std::move(h.text);
  // A size above the byte length of the text tells the caller that the note was cut.
  out["size"] = h.size;
  return answer_record(out);
}

Answer brain_write(ArgReader& a) {
  fs::path root = expand_home(a.text("vault"));
  std::string path = a.text("path");
  std::string content = a.text("content");
  // A direct save: no scope, reason or origin is passed, unlike the write_note path that agents go
  // through.
  return from_status(save_note(root, path, content));
}

Answer brain_delete(ArgReader& a) {
  fs::path root = expand_home(a.text("vault"));
  std::string path = a.text("path");
  return from_status(delete_note(root, path));
}

Answer brain_rename(ArgReader& a) {
  fs::path root = expand_home(a.text("vault"));
  std::string from = a.text("from");
  std::string to = a.text("to");
  return from_status(rename_note(root, from, to));
}

Answer brain_search(ArgReader& a) {
  fs::path root = expand_home(a.text("vault"));
  std::string query = a.text("query");
  if (auto st = check_vault_root(root); !st) return answer_error(st.error());
  std::vector<std::string> words = query_words(query);
  ojson out = ojson::array();
  // A query without words is answered with an empty list, before the cost of loading the vault.
  if (words.empty()) return answer_record(out);
  std::vector<Note> notes = load_vault_full(root, LoadOptions{false, false}).notes;
  // The agents' brain_search passes true and the session's project here, and a limit of at most
  // 50; this command passes false, no project and its own fixed limit.
  for (const SearchHit& hit : search_notes(notes, words, false, std::nullopt, kCommandSearchLimit))
    out.push_back(search_hit_record(hit));
  return answer_record(out);
}

Answer brain_index(ArgReader& a) {
  fs::path root = expand_home(a.text("vault"));
  std::optional<std::string> project = a.opt_text("project");
  std::uint64_t max = a.usize("max");
  if (auto st = check_vault_root(root); !st) return answer_error(st.error());
  std::vector<Note> notes = load_vault_full(root, LoadOptions{false, false}).notes;
  return answer_text(note_index(notes, project, static_cast<std::size_t>(max)));
}

Answer brain_history(ArgReader& a) {
  fs::path root = expand_home(a.text("vault"));
  if (auto st = check_vault_root(root); !st) return answer_error(st.error());
  std::vector<Change> changes = load_history(root);
  ojson out = array_of(changes.size());
  for (const Change& c : changes) out.push_back(change_record(c));
  return answer_record(out);
}

Answer brain_undo(ArgReader& a) {
  fs::path root = expand_home(a.text("vault"));
  std::string id = a.text("id");
  return from_status(undo_change(root, id));
}

Answer brain_agent_instructions(ArgReader& a) {
  std::string vault = a.text("vault");
  std::optional<std::string> project = a.opt_text("project");
  // The agent name goes only into the session's origin, which the instructions do not use, so it
  // can stay empty.
  BrainSession session = open_brain_session(vault, project, "");
  if (auto st = ensure_vault_folders(session.root); !st) return answer_error(st.error());
  return answer_text(brain_instructions(session));
}

// Reads no arguments, because the tool list does not depend on the vault, project or agent.
Answer brain_agent_tools(ArgReader&) { return answer_json(brain_tool_list()); }

Answer brain_agent_call(ArgReader& a) {
  std::string vault = a.text("vault");
  std::optional<std::string> project = a.opt_text("project");
  std::string agent = a.text("agent");
  std::string name = a.text("name");
  json input = a.value("input");
  BrainSession session = open_brain_session(vault, project, agent);
  if (auto st = ensure_vault_folders(session.root); !st) return answer_error(st.error());
  ToolReply reply = call_brain_tool(session, name, input);
  // A failed tool call becomes a command error with its full text; only a successful reply goes
  // through cut_tool_text.
  if (reply.is_error) return answer_error(reply.text);
  return answer_text(cut_tool_text(std::move(reply.text)));
}

// Sends "changed" on `onChange` after each burst of changes of the vault on disk.
Answer brain_watch(ArgReader& a) {
  fs::path root = expand_home(a.text("vault"));
  ChannelPtr on_change = a.channel("onChange");
  if (auto st = check_vault_root(root); !st) return answer_error(st.error());
  // The number answered identifies the watch and is what brain_unwatch takes as "id". The channel
  // is moved into the watch, so it must not be used here afterwards.
  return answer_number(vault_watches().start(std::move(root), std::move(on_change)));
}

Answer brain_unwatch(ArgReader& a) {
  vault_watches().stop(a.u32("id"));
  return answer_null();
}

}  // namespace

void register_brain_commands(Dispatcher& d) {
  d.add("brain_list", false, brain_list);
  d.add("brain_read", false, brain_read);
  d.add("brain_read_part", false, brain_read_part);
  d.add("brain_write", false, brain_write);
  d.add("brain_delete", false, brain_delete);
  d.add("brain_rename", false, brain_rename);
  d.add("brain_search", false, brain_search);
  d.add("brain_index", false, brain_index);
  d.add("brain_history", false, brain_history);
  d.add("brain_undo", false, brain_undo);
  d.add("brain_agent_instructions", false, brain_agent_instructions);
  d.add("brain_agent_tools", false, brain_agent_tools);
  d.add("brain_agent_call", false, brain_agent_call);
  d.add("brain_watch", false, brain_watch);
  d.add("brain_unwatch", false, brain_unwatch);
  // Ends the watches that no brain_unwatch has stopped when the dispatcher shuts down.
  d.add_shutdown([] { vault_watches().stop_all(); });
}

}  // namespace velto
