/*
 * Finds agent programs in the process trees below the terminals. The process table is read once
 * into a map from parent pid to children, then each terminal's tree is walked down from its
 * program. A process is judged by the first word of its argument text, or by the second when the
 * first is a script runtime such as node. The hits then become the JSON answer.
 */
#include "pty/agent_scan.hpp"

#include <chrono>
#include <unordered_map>

#include "chat/agent_clis.hpp"
#include "core/json_util.hpp"
#include "core/process.hpp"
#include "core/text.hpp"

namespace velto {
namespace {

constexpr std::chrono::milliseconds kPsLimit{5000};

std::string_view base_name(std::string_view word) {
  auto slash = word.rfind('/');
  return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

// The agent program a word (a path) runs: its own name, one of its
// "<name>-<target>" builds, or a path through its npm package.
std::optional<std::string> classify_word(std::string_view word) {
  std::string_view base = base_name(word);
  for (const auto& cli : agent_clis()) {
    // The size test comes first because the character after the name is read. For a name "foo"
    // with target builds, "foo-linux" matches and "foobar" does not.
    bool build = cli.target_builds && base.size() > cli.name.size() && base.substr(0, cli.name.size()) == cli.name &&
                 base[cli.name.size()] == '-';
    // The package is looked for in the whole word, since it sits in the middle of a path and not
    // in its last part.
    if (base == cli.name || build || word.find(cli.package) != std::string_view::npos) return std::string(cli.name);
  }
  return std::nullopt;
}

// The standard unsigned parse: digits with one optional leading '+', no overflow.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit: n was at most 0xFFFFFFFF before the step, so the 64-bit product
    // cannot overflow. 4294967295 passes, 4294967296 does not.
    if (n > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

struct ProcEntry {
  std::string args;
  std::uint32_t pid;
};

}  // namespace

std::optional<std::string> classify_agent_process(std::string_view args) {
  auto words = split_whitespace(args);
  if (words.empty()) return std::nullopt;
  if (auto kind = classify_word(words[0])) return kind;
  std::string_view base = base_name(words[0]);
  if ((base == "node" || base == "bun" || base == "deno") && words.size() > 1) return classify_word(words[1]);
  return std::nullopt;
}

std::vector<AgentProcess> find_agents(std::string_view ps_output,
                                      const std::vector<std::pair<std::uint32_t, std::uint32_t>>& terminals) {
  // The lines and words below are views into this text, so it must outlive the parsing; the stored
  // entries own their copies.
  std::string text = utf8_lossy(ps_output);
  std::unordered_map<std::uint32_t, std::vector<ProcEntry>> children;
  std::string_view rest(text);
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto words = split_whitespace(line);
    // Runs of spaces collapse in the split: "  12   1 node   x" gives pid 12, parent 1 and the
    // arguments "node x".
    if (words.size() < 2) continue;
    auto pid = parse_u32(words[0]);
    auto ppid = parse_u32(words[1]);
    if (!pid || !ppid) continue;
    std::string args;
    for (std::size_t i = 2; i < words.size(); ++i) {
      if (i > 2) args += ' ';
      args.append(words[i]);
    }
    children[*ppid].push_back(ProcEntry{std::move(args), *pid});
  }

  std::vector<AgentProcess> found;
  for (const auto& [pty_id, root] : terminals) {
    // The terminal's own program is only the starting point; just the processes below it are
    // classified.
    std::vector<std::uint32_t> stack{root};
    std::vector<std::string> reported;
    while (!stack.empty()) {
      std::uint32_t pid = stack.back();
      stack.pop_back();
      auto it = children.find(pid);
      if (it == children.end()) continue;
      for (const auto& child : it->second) {
        auto kind = classify_agent_process(child.args);
        // Only processes that are not agents are searched further, so whatever an agent starts is
        // not reported separately.
        if (!kind) {
          stack.push_back(child.pid);
          continue;
        }
        bool seen = false;
        for (const auto& k : reported) seen = seen || k == *kind;
        if (seen) continue;
        reported.push_back(*kind);
        found.push_back(AgentProcess{pty_id, *kind, child.pid});
      }
    }
  }
  return found;
}

std::string agents_json(const std::vector<AgentProcess>& agents) {
  ojson list = ojson::array();
  for (const auto& a : agents) {
    ojson entry;
    entry["ptyId"] = a.pty_id;
    entry["kind"] = a.kind;
    entry["pid"] = a.pid;
    list.push_back(std::move(entry));
  }
  return dump(list);
}

std::string list_processes() {
  SpawnOptions o;
  o.program = "ps";
  // The "=" after each column name drops the header line, and -ww keeps long argument texts from
  // being cut at the screen width.
  o.args = {"-A", "-ww", "-o", "pid=,ppid=,args="};
  auto r = run_probe(o, kPsLimit);
  // An empty text makes find_agents find nothing, so a failed listing looks the same as no agents.
  if (!r) return {};
  return std::move(r->out);
}

}  // namespace velto
