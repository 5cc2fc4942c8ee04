#pragma once
// Facts about this computer that the page asks for at start.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velto {

// SHELL exactly as set (empty stays empty); when unset or not valid UTF-8, the
// login shell of the password database, else "/bin/sh".
std::string default_shell();

// Runs `program` (found on our own PATH) with `args` and a time limit; its
// standard output decoded lossily and trimmed, or nothing when it cannot be
// started or printed only white space.
std::optional<std::string> run_program_trimmed(const std::string& program, const std::vector<std::string>& args,
                                               std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

// The pretty host name, else `hostname`, else "Este equipo".
std::string local_hostname();

}  // namespace velto
