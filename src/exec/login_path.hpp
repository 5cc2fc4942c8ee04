#pragma once
// The PATH of the user's login shell, probed once per process and used for
// every local run, every local agent and every local status probe.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

// The login-shell PATH (probing on first use; callers meanwhile wait). Never
// fails: falls back to our own PATH (or "") when the probe gives nothing.
const std::string& login_path();

// The command given to the login shell after "-ilc".
inline constexpr std::string_view kLoginPathCommand =
    "printf '\\n__VELTO_PATH__%s__VELTO_END__\\n' \"$PATH\"";

// The time limit of the login-shell probe; its output so far still counts.
inline constexpr std::chrono::seconds kLoginPathProbeLimit{15};

// The text between the first "__VELTO_PATH__" and the first "__VELTO_END__"
// after it (output decoded lossily); nullopt when missing or empty.
std::optional<std::string> parse_login_path(std::string_view output);

// Runs `shell -ilc kLoginPathCommand` (stdin and stderr null, time-limited)
// and parses it; `fallback` when the shell cannot start or gives nothing.
std::string probe_login_path(const std::string& shell, const std::string& fallback,
                             std::chrono::milliseconds limit = kLoginPathProbeLimit);

// The shell that login_path probes: SHELL when set and valid UTF-8, else the
// login shell of the password database, else "/bin/sh".
std::string login_shell_for_probe();

}  // namespace velto
