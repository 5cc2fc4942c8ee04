#pragma once
// Finds the coding agents (the programs of chat/agent_clis) running below the
// terminals' programs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto {

// One agent found inside a terminal.
struct AgentProcess {
  std::uint32_t pty_id;
  std::string kind;  // the agent program's name
  std::uint32_t pid;
};

// The agent program's name or nothing, from a process's argument text.
std::optional<std::string> classify_agent_process(std::string_view args);

// Walks the process table printed by `ps -A -ww -o pid=,ppid=,args=` below each
// (terminal id, program pid); at most one entry of each kind per terminal.
std::vector<AgentProcess> find_agents(std::string_view ps_output,
                                      const std::vector<std::pair<std::uint32_t, std::uint32_t>>& terminals);

// The answer text: a compact JSON array of {"ptyId","kind","pid"}.
std::string agents_json(const std::vector<AgentProcess>& agents);

// Runs the process lister (with a time limit); empty when it cannot run.
std::string list_processes();

}  // namespace velto
