#pragma once
// Project command runs: one script in a project folder, on this computer or
// an ssh target, with optional input, a time limit and an optional run id.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "exec/script_runner.hpp"
#include "remote/remote.hpp"

namespace velto {

// The values of one project_exec call.
struct ProjectExecRequest {
  std::string cwd;
  std::optional<Remote> remote;
  std::string script;
  std::optional<std::string> stdin_text;
  std::chrono::nanoseconds limit{};
  std::optional<std::string> id;
};

// The blocking job of project_exec: builds the command, joins the input and
// runs it under `registry` with the 262144-byte cap.
Result<RunOutput> run_project_exec(const ProjectExecRequest& request, RunRegistry& registry);

}  // namespace velto
