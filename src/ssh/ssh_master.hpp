#pragma once
// The shared master connection of a target: checked, or opened in batch mode
// or with a password given by the user (through an askpass script that reads
// it from the environment of that one ssh process).
#include <optional>
#include <string>
#include <string_view>

#include "commands/remote.hpp"
#include "core/result.hpp"
#include "ssh/remote_os.hpp"

namespace velto {

// The askpass script: prints VELTO_SSH_SECRET for password, passphrase and
// PIN prompts, refuses every other prompt. It never holds the secret.
inline constexpr std::string_view kAskpassScript =
    "#!/bin/sh\n"
    "case \"$1\" in *assword*|*assphrase*|*PIN*) printf '%s\\n' \"$VELTO_SSH_SECRET\";; *) exit 1;; esac\n";

// Time limits of the master check and of the master opening.
inline constexpr std::chrono::seconds kMasterCheckLimit{15};
inline constexpr std::chrono::seconds kMasterOpenLimit{60};

// Writes kAskpassScript to `path` unless it already holds exactly that, then
// sets its mode to 0700; the system's error text on failure.
Status prepare_askpass(const std::string& path);

// The failure text of a master opening: ssh's standard error without the
// "Warning: Permanently added" lines, trimmed; when that is empty,
// "ssh terminó con código Some(<code>)" or "... None" for a signal.
std::string master_failure_text(std::string_view stderr_bytes, std::optional<int> code);

// Makes sure a master connection to `remote` is alive (check, else open it
// with BatchMode=yes, or with one password prompt answered by `secret`), then
// answers the target's kind. Errors: "no se pudo preparar la carpeta de
// conexiones ssh", the system's text, ssh's own error lines, the OS probe's.
Result<RemoteOs> open_ssh_master(const Remote& remote, const std::optional<std::string>& secret);

}  // namespace velto
