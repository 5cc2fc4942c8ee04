/*
 * Ties the name, description, argument schema and handler of each remote tool together in one
 * constant table. The small schema functions describe the arguments as JSON. remote_tools() hands
 * out a view of the table and remote_tool_descriptors() passes that same view to tool_list, so
 * what is advertised and what can be run come from the same rows. A new tool needs a schema
 * function and a row here.
 */
#include "remote_mcp/tool_catalog.hpp"

#include "remote_mcp/remote_tools.hpp"

namespace velto {
namespace {

json read_schema() {
  // Only file_path is in the closing list of keys; offset and limit stay out of it, and the text
  // for limit states the default of 2000 lines.
  return input_schema(
      json{{"file_path", schema_string_property("Path of the file (relative to the project folder, or absolute)")},
           {"offset", schema_number_property("First line to read (1-based)")},
           {"limit", schema_number_property("How many lines (default 2000)")}},
      {"file_path"});
}

json write_schema() {
  return input_schema(json{{"file_path", schema_string_property("Path of the file")},
                           {"content", schema_string_property("The full content")}},
                      {"file_path", "content"});
}

json edit_schema() {
  return input_schema(json{{"file_path", schema_string_property("Path of the file")},
                           {"old_string", schema_string_property("Exact text to replace")},
                           {"new_string", schema_string_property("Text to put instead")},
                           {"replace_all", schema_boolean_property("Replace every occurrence")}},
                      {"file_path", "old_string", "new_string"});
}

json glob_schema() {
  return input_schema(json{{"pattern", schema_string_property("Glob to match")},
                           {"path", schema_string_property("Folder to search in (default: the project folder)")}},
                      {"pattern"});
}

json grep_schema() {
  // Built field by field because it carries an enum next to its description. The three values are
  // the ones grep_script tells apart, where anything but the last two is treated as content.
  json output_mode = json::object();
  output_mode["description"] = "Lines (default), file names, or counts";
  output_mode["enum"] = json::array({"content", "files_with_matches", "count"});
  output_mode["type"] = "string";
  return input_schema(json{{"pattern", schema_string_property("Regular expression")},
                           {"path", schema_string_property("File or folder to search (default: the project folder)")},
                           {"glob", schema_string_property("Only files whose name matches this glob, e.g. `*.ts`")},
                           {"output_mode", output_mode},
                           {"-i", schema_boolean_property("Case insensitive")}},
                      {"pattern"});
}

json bash_schema() {
  return input_schema(json{{"command", schema_string_property("The command")},
                           {"description", schema_string_property("What it does, in a few words")},
                           {"timeout", schema_number_property("Milliseconds before it's stopped (max 600000)")}},
                      {"command"});
}

// The schema functions are stored by name and not called here, so no JSON is built while the table
// is set up. The flag after them is true for Read, Glob and Grep, which look at the project, and
// false for Write, Edit and Bash, which can change it.
const ToolRecord<RemoteSession> kTools[] = {
    {"Read",
     "Reads a file of the remote project. Lines come numbered (cat -n style). Use offset/limit for long files.",
     read_schema, true, read_tool},
    {"Write", "Creates or overwrites a file of the remote project with the given content.", write_schema, false,
     write_tool},
    {"Edit",
     "Replaces exact text in a file of the remote project. old_string must be unique unless replace_all is set. Read "
     "the file first.",
     edit_schema, false, edit_tool},
    {"Glob",
     "Lists the project's files matching a glob such as `**/*.ts` or `src/*.json` (git-tracked or not ignored).",
     glob_schema, true, glob_tool},
    {"Grep", "Searches file contents with a regular expression in the remote project.", grep_schema, true, grep_tool},
    {"Bash",
     "Runs a shell command in the remote project folder and returns its output and exit code. POSIX sh on Unix "
     "machines, Windows PowerShell 5.1 on Windows.",
     bash_schema, false, bash_tool},
};

}  // namespace

// The span points into a constant array with static storage, so it stays valid for the whole run.
std::span<const ToolRecord<RemoteSession>> remote_tools() { return kTools; }

json remote_tool_descriptors() { return tool_list(remote_tools()); }

}  // namespace velto
