// The command-line modes of velto, run as a real process.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/process.hpp"

using namespace velto;
namespace fs = std::filesystem;

namespace {
const std::string kVelto = VELTO_BINARY_DIR "/src/app/velto";

ProbeOutput run_velto(const std::vector<std::string>& args, const std::string& input = {}) {
  SpawnOptions o;
  o.program = kVelto;
  o.args = args;
  auto r = run_probe(o, std::chrono::seconds(20), input);
  EXPECT_TRUE(r) << r.error();
  return r ? r.value() : ProbeOutput{};
}
}  // namespace

TEST(Modes, BrainModeWithWrongCountPrintsUsageAndTouchesNothing) {
  fs::path tmp = fs::temp_directory_path() / ("velto-modes-" + std::to_string(::getpid()));
  fs::remove_all(tmp);
  for (std::vector<std::string> args : {std::vector<std::string>{"--mcp-brain", (tmp / "v").string(), "p"},
                                        {"--mcp-brain", (tmp / "v").string(), "p", "a", "b"},
                                        {"--mcp-brain"}}) {
    auto r = run_velto(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "uso: velto --mcp-brain <cerebro> <proyecto|-> <agente>\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(tmp));
}

TEST(Modes, ArgumentThatIsNotUnicodeIsAnInternalFailure) {
  auto r = run_velto({"--mcp-brain", "\xFF", "-", "a"});
  EXPECT_EQ(r.code, 101);
  EXPECT_EQ(r.out, "");
}
