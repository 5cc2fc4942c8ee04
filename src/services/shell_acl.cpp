/*
 * Decides which shell commands and which URLs may be used, refusing whatever is not listed. A
 * command passes only for the window labelled kMainWindowLabel and only if its full name is in a
 * fixed table, searched in a sorted copy. A URL passes if a small wildcard matcher fits it to one
 * of a few patterns. The message builders only word a refusal and check nothing, so a caller has
 * to ask the matching test first.
 */
#include "services/shell_acl.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>
#include <vector>

namespace velto {

namespace {

// Every shell command granted to the main window.
constexpr std::string_view kGranted[] = {
      // application facts
      "plugin:app|app_hide", "plugin:app|app_show", "plugin:app|bundle_type", "plugin:app|default_window_icon",
      "plugin:app|identifier", "plugin:app|name", "plugin:app|register_listener", "plugin:app|remove_listener",
      "plugin:app|shell_version", "plugin:app|supports_multiple_windows", "plugin:app|version",
      // events
      "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
      // images
      "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba", "plugin:image|size",
      // menus
      "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert", "plugin:menu|items",
      "plugin:menu|new", "plugin:menu|popup", "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at",
      "plugin:menu|set_as_app_menu", "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|set_as_window_menu",
      "plugin:menu|set_enabled", "plugin:menu|set_text", "plugin:menu|text",
      // paths
      "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
      "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory",
      // resources
      "plugin:resources|close",
      // tray
      "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
      "plugin:tray|set_menu", "plugin:tray|set_show_menu_on_left_click", "plugin:tray|set_title",
      "plugin:tray|set_tooltip", "plugin:tray|set_visible",
      // web views
      "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools", "plugin:webview|webview_position",
      "plugin:webview|webview_size",
      // windows: read-only queries, the maximise toggle, dragging and the theme
      "plugin:window|activity_name", "plugin:window|available_monitors", "plugin:window|current_monitor",
      "plugin:window|cursor_position", "plugin:window|get_all_windows", "plugin:window|inner_position",
      "plugin:window|inner_size", "plugin:window|internal_toggle_maximize", "plugin:window|is_always_on_top",
      "plugin:window|is_closable", "plugin:window|is_decorated", "plugin:window|is_enabled",
      "plugin:window|is_focused", "plugin:window|is_fullscreen", "plugin:window|is_maximizable",
      "plugin:window|is_maximized", "plugin:window|is_minimizable", "plugin:window|is_minimized",
      "plugin:window|is_resizable", "plugin:window|is_visible", "plugin:window|monitor_from_point",
      "plugin:window|outer_position", "plugin:window|outer_size", "plugin:window|primary_monitor",
      "plugin:window|scale_factor", "plugin:window|scene_identifier", "plugin:window|set_theme",
      "plugin:window|start_dragging", "plugin:window|theme", "plugin:window|title",
      // native dialogs: message and open, not save
      "plugin:dialog|message", "plugin:dialog|open",
      // URL opener
      "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
      // settings store
      "plugin:store|clear", "plugin:store|delete", "plugin:store|entries", "plugin:store|get",
      "plugin:store|get_store", "plugin:store|has", "plugin:store|keys", "plugin:store|length", "plugin:store|load",
      "plugin:store|reload", "plugin:store|reset", "plugin:store|save", "plugin:store|set", "plugin:store|set_aside",
      "plugin:store|values"};

// The granted names, sorted once for lookup.
const std::vector<std::string_view>& granted_sorted() {
  // Built at the first call, once even with several threads, and not freed, so it stays usable
  // during exit. Sorting here lets the table above keep its grouping by topic; a new command can
  // go anywhere in it.
  static const auto* v = [] {
    auto* out = new std::vector<std::string_view>(std::begin(kGranted), std::end(kGranted));
    std::sort(out->begin(), out->end());
    return out;
  }();
  return *v;
}

constexpr std::array<std::string_view, 5> kUrlPatterns = {"mailto:*", "tel:*", "http://*", "https://*",
                                                           "obsidian://*"};

}  // namespace

// Fits the pattern to the whole text, going back only to the latest star. For "a*bc" and "abbc",
// the star first takes nothing and "b" matches, but "c" meets the second "b"; the star then takes
// one "b" and the rest fits.
bool glob_match(const std::string& pattern, const std::string& text) {
  size_t p = 0, t = 0, star = std::string::npos, mark = 0;
  while (t < text.size()) {
    // Tested before the plain comparison, so a star in the pattern is a wildcard even where the
    // text holds a star too.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      // Remembers where the star's run begins; it starts out empty.
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      // On a mismatch the star takes one more character and the pattern resumes just after it.
      // Earlier stars need no retry, since the latest one can take up whatever they would.
      p = star + 1;
      t = ++mark;
    } else {
      // No star has been met yet, so nothing can absorb the mismatch.
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up; what is left of the pattern may only have been stars, so "tel:*" matches
  // "tel:" but not "tel".
  return p == pattern.size();
}

bool shell_command_allowed(const std::string& cmd, const std::string& label) {
  // Other windows are refused whatever the command.
  if (label != kMainWindowLabel) return false;
  const auto& g = granted_sorted();
  // The search relies on the same ordering as the sort. The whole name must match, with its
  // "plugin:" prefix and in the same case.
  return std::binary_search(g.begin(), g.end(), std::string_view(cmd));
}

std::string not_allowed_by_acl(const std::string& cmd) { return "Command " + cmd + " not allowed by ACL"; }

bool opener_url_allowed(const std::string& url) {
  for (auto p : kUrlPatterns)
    if (glob_match(std::string(p), url)) return true;
  return false;
}

std::string not_allowed_to_open(const std::string& url, const std::optional<std::string>& with) {
  std::string s = "Not allowed to open url " + url;
  // An empty but present value still adds " with "; only an absent one leaves the message at the
  // URL.
  if (with) s += " with " + *with;
  return s;
}

}  // namespace velto
