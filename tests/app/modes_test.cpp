// The command-line modes of velto, run as a real process.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/json_util.hpp"
#include "core/process.hpp"

using namespace velto;
namespace fs = std::filesystem;

namespace {
// VELTO_BINARY_DIR has to be a string literal supplied by the build, because it is joined to the
// path after it at compile time.
const std::string kVelto = VELTO_BINARY_DIR "/src/app/velto";

// Runs the built program with a limit of 20 seconds. A probe that fails is recorded as a test
// failure without stopping the test, and the caller gets a default ProbeOutput, so the checks
// after the call still have something to compare.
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
  // The flag wants three values after it; these runs give two, four and none. The first two name a
  // vault under tmp, which the test itself does not create, so the folder could exist at the end
  // only if a refused run had made it.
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
  // The byte FF cannot occur in valid UTF-8. The number of values is right here, so the status is
  // 101 and not the 2 of a usage error.
  auto r = run_velto({"--mcp-brain", "\xFF", "-", "a"});
  EXPECT_EQ(r.code, 101);
  EXPECT_EQ(r.out, "");
}

namespace {

// A copy of velto alone in a folder of its own, without the desktop library.
struct LoneVelto {
  // Declared before exe, which is built from it: members are initialised in declaration order, and
  // swapping the two would read dir before it exists.
  fs::path dir = fs::temp_directory_path() / ("velto-lone-" + std::to_string(::getpid()));
  fs::path exe = dir / "bin" / "velto";
  LoneVelto() {
    // Clears what an earlier process with the same id may have left; copy_file would otherwise
    // throw on finding its target already there.
    fs::remove_all(dir);
    fs::create_directories(exe.parent_path());
    fs::copy_file(kVelto, exe);
  }
  ~LoneVelto() { fs::remove_all(dir); }
  ProbeOutput run(const std::vector<std::string>& args, const std::string& input = {},
                  const std::vector<std::string>& env = {}) const {
    SpawnOptions o;
    o.program = exe.string();
    o.args = args;
    o.env = environment_with(env);
    auto r = run_probe(o, std::chrono::seconds(20), input);
    EXPECT_TRUE(r) << r.error();
    return r ? r.value() : ProbeOutput{};
  }
};

}  // namespace

TEST(Modes, ServerModesRunWithoutTheDesktopLibraryAndLoadNoWindowLibrary) {
  LoneVelto v;
  ASSERT_FALSE(fs::exists(v.exe.parent_path() / "libvelto-desktop.so"));
  // The loader reports every library it loads on standard error.
  auto r = v.run({"--mcp-brain", (v.dir / "vault").string(), "-", "Claude"},
                 "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{}}\n"
                 "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\n",
                 {"LD_DEBUG=libs"});
  EXPECT_EQ(r.code, 0) << r.err;
  // When the output holds no line end, find gives npos and the whole output becomes the first
  // line.
  auto first = r.out.substr(0, r.out.find('\n'));
  auto init = velto::parse_json(first);
  ASSERT_TRUE(init && init->is_object()) << r.out;
  EXPECT_EQ((*init)["id"], 1);
  EXPECT_TRUE((*init)["result"].contains("serverInfo")) << first;
  EXPECT_NE(r.out.find("{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_directory(v.dir / "vault"));
  // Guards the loop below: with an empty loader report, the search for library names would find
  // nothing and pass without proving anything.
  ASSERT_NE(r.err.find("calling init"), std::string::npos) << "LD_DEBUG gave no report";
  for (const char* lib : {"libgtk", "libgdk", "libwebkit", "libjavascriptcore", "libsoup", "libcurl", "libsecret"})
    EXPECT_EQ(r.err.find(lib), std::string::npos) << lib << " loaded by the brain server";

  auto remote = v.run({"--mcp-remote", "a", "-"});
  EXPECT_EQ(remote.code, 2);
  EXPECT_EQ(remote.err, "uso: velto --mcp-remote <destino> <puerto|-> <carpeta>\n");
}

TEST(Modes, DesktopWithoutItsLibraryFailsClearlyWithStatusOne) {
  LoneVelto v;
  struct Case {
    const char* name;
    const char* library_bytes;  // nullptr: no library file at all
  };
  for (const Case& c : {Case{"absent", nullptr}, Case{"not a library", "not an ELF file\n"}}) {
    SCOPED_TRACE(c.name);
    fs::path lib = v.exe.parent_path() / "libvelto-desktop.so";
    // Both cases share one folder, so the file is cleared before each. Removing a file that is not
    // there returns false and does not throw.
    fs::remove(lib);
    if (c.library_bytes) {
      std::FILE* f = std::fopen(lib.c_str(), "w");
      ASSERT_TRUE(f);
      std::fputs(c.library_bytes, f);
      std::fclose(f);
    }
    auto r = v.run({}, {}, {"DISPLAY=:9999"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    // A search backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(r.err.rfind("velto: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(lib.string()), std::string::npos) << r.err;
    // The first line end must also be the last character, which allows exactly one line. Empty
    // output would pass this comparison, as npos equals 0 - 1 in unsigned arithmetic, but it fails
    // the prefix check above.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  }
}
