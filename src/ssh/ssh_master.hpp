#pragma once
// The shared master connection of a target: checked, or opened in batch mode
// or with a password given by the user (through an askpass script that reads
// it once from a pipe served only while that connection is being made).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/secret.hpp"
#include "remote/remote.hpp"
#include "ssh/remote_os.hpp"

namespace velto {

// The askpass script: for password, passphrase and PIN prompts prints the
// line it reads from the pipe named by VELTO_SSH_SECRET_PIPE, refuses every
// other prompt. It never holds the secret. (The secret is not put in ssh's
// environment: the master that ssh leaves behind would keep it for hours.)
inline constexpr std::string_view kAskpassScript =
    "#!/bin/sh\n"
    "case \"$1\" in *assword*|*assphrase*|*PIN*) IFS= read -r s < \"$VELTO_SSH_SECRET_PIPE\" && printf '%s\\n' \"$s\";;"
    " *) exit 1;; esac\n";

// Time limits of the master check and of the master opening.
inline constexpr std::chrono::seconds kMasterCheckLimit{15};
inline constexpr std::chrono::seconds kMasterOpenLimit{60};

// Writes kAskpassScript to `path` unless it already holds exactly that, then
// sets its mode to 0700; the system's error text on failure.
Status prepare_askpass(const std::string& path);

// A named pipe in the private control folder that holds one line (the secret
// and a line feed) for the askpass script while one connection is made; it is
// removed, and what was not read dropped, when the object goes.
class SecretPipe {
 public:
  // Makes the pipe "<dir>/secret-<pid>-<n>" (mode 0600) and puts the line in
  // it; the system's error text on failure.
  static Result<std::unique_ptr<SecretPipe>> serve(const std::string& dir, std::string_view secret);
  ~SecretPipe();
  SecretPipe(const SecretPipe&) = delete;
  SecretPipe& operator=(const SecretPipe&) = delete;
  const std::string& path() const { return path_; }

 private:
  SecretPipe(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::string path_;
  int fd_;
};

// ssh's standard error without the "Warning: Permanently added" lines, trimmed.
std::string master_error_lines(std::string_view stderr_bytes);
// The failure text of a master opening: ssh's standard error without the
// "Warning: Permanently added" lines, trimmed; when that is empty,
// "ssh terminó con código <code>", or "ssh terminó por una señal".
std::string master_failure_text(std::string_view stderr_bytes, std::optional<int> code);

// Makes sure a master connection to `remote` is alive (check, else open it
// with BatchMode=yes, or with one password prompt answered by `secret`; null
// for none), then answers the target's kind. Errors: "no se pudo preparar la carpeta de
// conexiones ssh", the system's text, ssh's own error lines, the OS probe's.
Result<RemoteOs> open_ssh_master(const Remote& remote, const Secret* secret);

}  // namespace velto
