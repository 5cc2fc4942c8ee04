/*
 * Turns a path given by the agent into one on the target, and wraps paths as words for the
 * target's shell. Resolution comes first and quoting last, because resolution inspects the leading
 * characters that quoting would hide.
 */
#include "remote_mcp/remote_paths.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "ssh/ssh_command.hpp"

namespace velto {

std::string resolve_remote_path(const RemoteSession& session, std::string_view given) {
  std::string path(given);
  // Done before the tests below, so that they only need to know "/". On other targets a backslash
  // stays part of the name.
  if (session.is_windows) std::replace(path.begin(), path.end(), '\\', '/');
  if (!path.empty() && (path[0] == '/' || path[0] == '~')) return path;
  if (path.size() >= 3 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')))
    return path;
  std::string_view rest = path;
  if (rest.substr(0, 2) == "./") rest.remove_prefix(2);
  std::string_view folder = session.folder;
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  // Trailing slashes are gone by now, so folder "/" has become empty and "a" still gives "/a", not
  // "//a".
  std::string out(folder);
  out += '/';
  out += rest;
  return out;
}

std::string quote_posix_path(std::string_view path) {
  // A lone "~" is the home folder too, never a folder named "~".
  if (path == "~") return "~";
  if (path.size() >= 2 && path.substr(0, 2) == "~/") return "~/" + quote_posix(path.substr(2));
  return quote_posix(path);
}

std::string quote_powershell_path(std::string_view path) {
  return "(Velto-Path " + quote_powershell(path) + ")";
}

std::string error_text(std::string_view stderr_text, std::string_view fallback) {
  auto t = trim(stderr_text);
  return std::string(t.empty() ? fallback : t);
}

}  // namespace velto
