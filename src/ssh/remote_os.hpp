#pragma once
// The kind of shell on an ssh target, found once per (target, port) and
// remembered for the life of the process.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "remote/remote.hpp"

namespace velto {

// The shell kind of a target.
enum class RemoteOs { posix, windows };

// "posix" or "windows".
const char* remote_os_name(RemoteOs os);

// Cache key: target + ":" + "None" or "Some(<port>)"; an absent port and port
// 22 are different keys.
std::string remote_os_cache_key(const Remote& remote);

// The kind of `remote`: the cached one, or a probe over ssh ("echo %OS%
// $env:OS", batch mode, control options auto). ssh exit 255: its trimmed
// standard error, or "No se pudo conectar por ssh" when empty (not cached).
// Any other end: windows when the output holds "Windows_NT". The probe is
// bounded by kRemoteOsProbeLimit; a probe that runs past it fails with the
// login's "no respondió" text (and what ssh wrote) and is not cached. A target starting with "-" is refused. The cache
// lock is never held while ssh runs. Thread-safe.
Result<RemoteOs> detect_remote_os(const Remote& remote);

// The time limit of one OS probe.
inline constexpr std::chrono::seconds kRemoteOsProbeLimit{30};

// Whether a command for `remote` (this computer when none) runs on a Windows
// target, as `kind_of` finds it (detect_remote_os, or a test's stand-in);
// its failure as it is.
Result<bool> runs_on_windows(const std::optional<Remote>& remote,
                             const std::function<Result<RemoteOs>(const Remote&)>& kind_of);

// Reads the cache without probing (tests and diagnostics).
std::optional<RemoteOs> cached_remote_os(const Remote& remote);

// Records the kind of `remote` found by another probe of the same target.
void remember_remote_os(const Remote& remote, RemoteOs os);

}  // namespace velto
