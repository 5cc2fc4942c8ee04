#pragma once
// What the page may call among the shell's own commands ("plugin:<group>|<cmd>"),
// and which addresses the URL opener may open.
#include <optional>
#include <string>

namespace velto {

inline constexpr const char* kMainWindowLabel = "main";

// True when the window with `label` is granted the shell command `cmd`.
bool shell_command_allowed(const std::string& cmd, const std::string& label = kMainWindowLabel);
// "Command {} not allowed by ACL".
std::string not_allowed_by_acl(const std::string& cmd);
// Whether the opener may open `url` (whole-text glob match against the
// allowed patterns; "obsidian://*" only for open_url, which is its one user).
bool opener_url_allowed(const std::string& url);
// "Not allowed to open url {}" and, when a program was named, " with {}".
std::string not_allowed_to_open(const std::string& url, const std::optional<std::string>& with);
// Whole-text glob match where '*' matches any run of characters.
bool glob_match(const std::string& pattern, const std::string& text);

}  // namespace velto
