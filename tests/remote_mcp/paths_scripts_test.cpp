// Paths on the target and the script texts that the tools send, for both
// kinds of target (the PowerShell ones are only checked as text here).
#include <string>

#include <gtest/gtest.h>

#include "remote_mcp/remote_paths.hpp"
#include "remote_mcp/tool_scripts.hpp"

using namespace velto;

namespace {

// The last field selects Windows. This folder ends in a slash and the Windows one does not, so
// both ways of joining are covered.
const RemoteSession kPosix{{"box", std::nullopt}, "/srv/app/", false};
const RemoteSession kWin{{"win", std::nullopt}, "C:\\proj", true};

TEST(RemotePaths, ResolveAgainstTheProjectFolder) {
  // A relative path loses a leading "./" and is joined with a single slash. Paths starting with
  // "/", "~/" or a letter, colon and slash stand on their own, while "1:/x" and a bare "C:" are
  // relative. On Windows the backslashes of the given path become slashes but the folder keeps its
  // own, giving "C:\proj/src/a.ts". On POSIX a backslash is an ordinary character and stays.
  struct Case {
    const RemoteSession& s;
    const char* path;
    const char* resolved;
  } cases[] = {
      {kPosix, "./src/a.ts", "/srv/app/src/a.ts"}, {kPosix, "/etc/hosts", "/etc/hosts"},
      {kPosix, "~/x", "~/x"},                      {kPosix, "", "/srv/app/"},
      {kPosix, "./", "/srv/app/"},                 {kPosix, "a\\b", "/srv/app/a\\b"},
      {kPosix, "C:/x", "C:/x"},                    {kPosix, "1:/x", "/srv/app/1:/x"},
      {kWin, "src\\a.ts", "C:\\proj/src/a.ts"},    {kWin, "C:\\x\\y", "C:/x/y"},
      {kWin, "C:", "C:\\proj/C:"},                 {kWin, "\\\\srv\\share", "//srv/share"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_remote_path(c.s, c.path), c.resolved) << c.path;
  RemoteSession home{{"box", std::nullopt}, "~", false};
  EXPECT_EQ(resolve_remote_path(home, "docs/it's.md"), "~/docs/it's.md");
}

TEST(RemotePaths, QuoteAsOneWordWithTheHomeLeftToTheShell) {
  // The shell expands a tilde only outside quotes, so "~/" stays in front and the rest is quoted.
  // A quote inside the name closes the word, adds an escaped quote and opens it again.
  EXPECT_EQ(quote_posix_path("~/docs/it's.md"), "~/'docs/it'\\''s.md'");
  // Within single quotes the shell leaves dollar signs, line breaks and backticks as they are.
  EXPECT_EQ(quote_posix_path("/a b/$x\n`y`"), "'/a b/$x\n`y`'");
  EXPECT_EQ(quote_posix_path("~"), "~");
  EXPECT_EQ(quote_posix_path("~/"), "~/''");
  // Only "~" and "~/" get the special treatment; another user's home is quoted and so taken
  // literally.
  EXPECT_EQ(quote_posix_path("~user/x"), "'~user/x'");
  // PowerShell also accepts the curly quote U+2019 as a string delimiter, so it is doubled just
  // like the plain one.
  EXPECT_EQ(quote_powershell_path("C:/it's \xE2\x80\x99q"), "(Velto-Path 'C:/it''s \xE2\x80\x99\xE2\x80\x99q')");
  EXPECT_EQ(error_text(" \n boom \n", "fallback"), "boom");
  EXPECT_EQ(error_text("\n", "fallback"), "fallback");
}

TEST(ToolScripts, PosixScripts) {
  // Exit code 3 tells a missing file apart from a failure of `cat`.
  EXPECT_EQ(read_file_script(kPosix, "~/it's"),
            "[ -f ~/'it'\\''s' ] || { echo 'File does not exist.' >&2; exit 3; }; cat ~/'it'\\''s'");
  // If `git ls-files` fails, `find` takes over, skipping hidden entries and node_modules. `sed`
  // strips its leading "./" so that both sources give paths of the same form.
  EXPECT_EQ(list_files_script(kPosix, "/srv/app/"),
            "cd '/srv/app/' && { git ls-files --cached --others --exclude-standard 2>/dev/null || find . -type f "
            "-not -path '*/.*' -not -path '*/node_modules/*' | sed 's|^\\./||'; } | head -20000");
  std::string w = write_file_script(kPosix, "/srv/app/a/b/c.txt", 12, ".tmp1");
  // `rfind(text, 0) == 0` means "starts with": the folder must be created before anything is
  // written.
  EXPECT_EQ(w.rfind("mkdir -p '/srv/app/a/b' || exit 1; ", 0), 0u) << w;
  // The content goes to a temporary name beside the target, its size is compared with the expected
  // 12 bytes, and a rename puts it in place. The target is thus replaced in one step and not
  // written piece by piece.
  EXPECT_NE(w.find("cat > '/srv/app/a/b/c.txt.tmp1'"), std::string::npos);
  EXPECT_NE(w.find("= 12 ]"), std::string::npos);
  EXPECT_NE(w.find("mv -f '/srv/app/a/b/c.txt.tmp1' '/srv/app/a/b/c.txt'"), std::string::npos);
  // The parent of "/top" is the root, which needs no creating.
  EXPECT_EQ(write_file_script(kPosix, "/top", 0, ".t").find("mkdir"), std::string::npos);
  EXPECT_EQ(write_file_script(kPosix, "~/x", 0, ".t").rfind("mkdir -p ~ || exit 1; ", 0), 0u);
}

TEST(ToolScripts, PosixGrepPassesModeCaseAndGlob) {
  GrepQuery q;
  q.pattern = "it's";
  // `-e` and `--` keep a pattern or path that starts with a dash from being read as an option. The
  // exit status of a pipeline is that of its last command, here `head`, so the search's own status
  // is sent over stderr behind a marker.
  EXPECT_EQ(grep_script(kPosix, q),
            "{ if command -v rg >/dev/null 2>&1; then rg --no-heading --color never -n -e 'it'\\''s' -- .; else "
            "grep -rE -n --exclude-dir=.git --exclude-dir=node_modules -e 'it'\\''s' -- .; fi; echo "
            "\"__VELTO_GREP_STATUS__$?\" >&2; } | cut -c1-400 | head -300");
  // The same query is changed step by step from here on, so case, glob and path also apply to the
  // later modes.
  q.output_mode = "count";
  q.ignore_case = true;
  q.glob = "*.ts";
  q.path = "~/src";
  std::string s = grep_script(kPosix, q);
  EXPECT_NE(s.find("rg --no-heading --color never -c -i --glob '*.ts' -e 'it'\\''s' -- ~/'src';"), std::string::npos) << s;
  // The fallback `grep` has to get the same choices in its own spelling, with `--include` in place
  // of `--glob`.
  EXPECT_NE(s.find("grep -rE -c -i --include='*.ts' --exclude-dir=.git"), std::string::npos) << s;
  q.output_mode = "files_with_matches";
  EXPECT_NE(grep_script(kPosix, q).find("never -l -i"), std::string::npos);
  // An unknown mode is treated like the default and prints numbered lines.
  q.output_mode = "lines";
  EXPECT_NE(grep_script(kPosix, q).find("never -n -i"), std::string::npos);
}

TEST(ToolScripts, PowerShellScripts) {
  EXPECT_EQ(read_file_script(kWin, "C:/a'b"),
            "$p = (Velto-Path 'C:/a''b')\nif (Test-Path -LiteralPath $p -PathType Leaf) { "
            "[Console]::Out.Write([IO.File]::ReadAllText($p)) } else { [Console]::Error.WriteLine('File does not "
            "exist.'); exit 3 }");
  // A failing git may still have left something in `$f`, so it is set back to null on a nonzero
  // exit code; that null is what starts the fallback listing.
  EXPECT_EQ(list_files_script(kWin, "C:\\proj"),
            "Set-Location -LiteralPath (Velto-Path 'C:\\proj')\n$f = $null\nif (Get-Command git -ErrorAction "
            "SilentlyContinue) { $f = git ls-files --cached --others --exclude-standard 2>$null; if ($LASTEXITCODE "
            "-ne 0) { $f = $null } }\nif ($null -eq $f) { $f = Get-ChildItem -Recurse -File -Name -ErrorAction "
            "SilentlyContinue | Where-Object { $_ -notmatch '(^|\\\\)(\\.|node_modules\\\\)' } | ForEach-Object { "
            "$_ -replace '\\\\', '/' } }\n$f | Select-Object -First 20000");
  // The input is collected in memory and its length compared with the expected 5 bytes before the
  // temporary file is written.
  std::string w = write_file_script(kWin, "C:/proj/a/b.txt", 5, ".t9");
  EXPECT_EQ(w.rfind("$p = (Velto-Path 'C:/proj/a/b.txt')\n$d = Split-Path -Parent $p\nif ($d) { "
                    "[IO.Directory]::CreateDirectory($d) | Out-Null }\n$ms = New-Object IO.MemoryStream; "
                    "$VeltoIn.CopyTo($ms)\nif ($ms.Length -ne 5) {",
                    0),
            0u)
      << w;
  EXPECT_NE(w.find("$t = $p + '.t9'\n[IO.File]::WriteAllBytes($t, $ms.ToArray())"), std::string::npos);

  GrepQuery q;
  q.pattern = "a'b";
  std::string g = grep_script(kWin, q);
  // `Rel` cuts the current folder off a full path and turns backslashes into slashes, so results
  // look like those from a POSIX target. Trimming the backslash before adding one keeps a drive
  // root such as "C:\" from ending in two.
  EXPECT_EQ(g.rfind("$base = (Get-Location).ProviderPath.TrimEnd('\\') + '\\'\nfunction Rel($r) { if "
                    "($r.StartsWith($base)) { $r = $r.Substring($base.Length) }; $r -replace '\\\\', '/' }\n",
                    0),
            0u);
  // `Select-String` ignores case unless told otherwise, so the switch is needed for the default
  // query. The limits of 400 characters and 300 results match the POSIX script.
  EXPECT_NE(g.find("Get-ChildItem -Path (Get-Location).ProviderPath -Recurse -File -Force -ErrorAction "
                   "SilentlyContinue |\n  Where-Object { $_.FullName -notmatch '\\\\(\\.git|node_modules)\\\\' } |\n  "
                   "Select-String -Pattern 'a''b' -CaseSensitive -ErrorAction SilentlyContinue |\n  ForEach-Object { "
                   "$t = $_.Line; if ($t.Length -gt 400) { $t = $t.Substring(0, 400) }; (Rel $_.Path) + ':' + "
                   "$_.LineNumber + ':' + $t } | Select-Object -First 300"),
            std::string::npos)
      << g;
  q.ignore_case = true;
  q.output_mode = "count";
  q.glob = "*.cs";
  q.path = "C:/proj/src";
  g = grep_script(kWin, q);
  EXPECT_EQ(g.find("-CaseSensitive"), std::string::npos);
  EXPECT_NE(g.find("Get-ChildItem -Path (Velto-Path 'C:/proj/src') -Recurse -File -Force -Include '*.cs' "),
            std::string::npos);
  // Counting groups the matches by file and prints "path:count", the same form as `rg -c`.
  EXPECT_NE(g.find("Group-Object Path | ForEach-Object { (Rel $_.Name) + ':' + $_.Count } | Select-Object -First 300"),
            std::string::npos);
  EXPECT_NE(g.find("Test-Path -LiteralPath (Velto-Path 'C:/proj/src')"), std::string::npos);
  q.output_mode = "files_with_matches";
  EXPECT_NE(grep_script(kWin, q).find("Select-Object -ExpandProperty Path -Unique | ForEach-Object { Rel $_ }"),
            std::string::npos);
}

}  // namespace
