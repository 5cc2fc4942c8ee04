#pragma once
// The saved transcript of a claude session, on this computer or an ssh target.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "remote/remote.hpp"

namespace velto {

// Whether `id` is a claude session id: non-empty, ASCII letters, digits, "-".
bool valid_session_id(std::string_view id);
// The transcript scripts for a (checked) session id.
std::string posix_transcript_script(std::string_view session_id);
std::string powershell_transcript_script(std::string_view session_id);
// The transcript text ("" when none) of `session_id`, read in `cwd` on this
// computer or `remote`, with a 60 s limit and a 48 MiB cap.
Result<std::string> read_claude_transcript(const std::string& cwd, const std::optional<Remote>& remote,
                                           const std::string& session_id);

}  // namespace velto
