// The skill scripts as text (the Windows ones are only ever checked this way)
// and the readers of their answers.
#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "skills/skill_scripts.hpp"

namespace velto {
namespace {

TEST(SkillScripts, PosixRootQuoting) {
  // The whole script travels inside single quotes, so each quote in it becomes '\'': close,
  // escaped quote, reopen. Thus echo 'x' turns into echo '\''x'\''. $HOME stays unexpanded until
  // the inner sh runs, whatever the login shell is.
  EXPECT_EQ(posix_skills_root("echo 'x'"), "sh -c 'root=\"$HOME/.velto/skills\"; echo '\\''x'\\'''");
  // The last argument picks the step: false gives the check, true the install that reads the
  // archive from its input.
  const std::string check = skill_install_script(false, "my-skill", "0123456789abcdef", false);
  EXPECT_EQ(check.rfind("sh -c 'root=\"$HOME/.velto/skills\"; d=\"$root/my-skill\"; v=0123456789abcdef; if [ ", 0),
            0u);
  EXPECT_NE(check.find("then printf '\\''ok %s\\n'\\'' \"$d\""), std::string::npos);
  const std::string install = skill_install_script(false, "my-skill", "0123456789abcdef", true);
  EXPECT_NE(install.find("tar -xf - -C \"$t\""), std::string::npos);
  // The archive is unpacked beside the final folder, under a name with the shell's process id, so
  // two installs at once do not share a folder.
  EXPECT_NE(install.find("t=\"$d.tmp.$$\""), std::string::npos);
}

TEST(SkillScripts, WindowsInstallText) {
  const std::string check = skill_install_script(true, "tool", "00000000000000ff", false);
  // Check and install share this opening. The -replace pattern reaches PowerShell as two
  // backslashes, a regex for one, so the "ok" line carries a path with forward slashes.
  const std::string header =
      "$root = Join-Path $HOME '.velto\\skills'; $d = Join-Path $root 'tool'; $v = '00000000000000ff'; "
      "$out = 'ok ' + ($d -replace '\\\\', '/')\n";
  EXPECT_EQ(check.substr(0, header.size()), header);
  // 37 is the length of the expected text: 34 characters, the newline and "if".
  EXPECT_EQ(check.substr(header.size()).substr(0, 37), "$f = Join-Path $d '.velto-version'\nif");
  EXPECT_NE(check.find("else { 'missing' }"), std::string::npos);

  const std::string install = skill_install_script(true, "tool", "00000000000000ff", true);
  ASSERT_EQ(install.substr(0, header.size()), header);
  const std::string body = install.substr(header.size());
  EXPECT_NE(body.back(), '\n');
  // The order matters: the new copy is unpacked and marked in $tmp before the old folder is
  // removed, so a failed tar leaves the installed skill as it was, and a folder at $d has its
  // marker from the moment it appears.
  const char* in_order[] = {
      "New-Item -ItemType Directory -Force -Path $root -ErrorAction Stop | Out-Null",
      "New-Item -ItemType Directory -Path $tmp -ErrorAction Stop | Out-Null",
      "$fs = [IO.File]::Create($tar); $VeltoIn.CopyTo($fs); $fs.Close()",
      "& tar.exe -xf $tar -C $tmp; $rc = $LASTEXITCODE",
      "[Console]::Error.WriteLine('tar no pudo descomprimir la skill'); exit 1 }",
      "[IO.File]::WriteAllText((Join-Path $tmp '.velto-version'), $v)",
      "Remove-Item -LiteralPath $d -Recurse -Force -ErrorAction Stop",
      "[IO.Directory]::Move($tmp, $d)",
      "\n$out",
  };
  std::size_t at = 0;
  for (const char* piece : in_order) {
    std::size_t found = body.find(piece, at);
    // This must stop the test: npos + 1 wraps to 0, and the search would start over from the top.
    ASSERT_NE(found, std::string::npos) << piece;
    at = found + 1;
  }
  // Every removal or move that could fail stops the script instead of
  // going on to print the "ok" line.
  for (std::size_t p = body.find("Remove-Item"); p != std::string::npos; p = body.find("Remove-Item", p + 1)) {
    std::size_t eol = body.find('\n', p);
    std::string line = body.substr(p, eol - p);
    // The second form is the clean-up after a failure, which goes on to report the error and so
    // may ignore its own.
    EXPECT_TRUE(line.find("-ErrorAction Stop") != std::string::npos ||
                line.find("SilentlyContinue; [Console]::Error") != std::string::npos)
        << line;
  }
}

TEST(SkillScripts, ImportScriptsText) {
  // Without a skills folder the script prints nothing, which reads as an empty list.
  EXPECT_EQ(skill_list_script(true).rfind("$root = Join-Path $HOME '.velto\\skills'\nif (Test-Path -LiteralPath $root) "
                                          "{ Get-ChildItem -LiteralPath $root -Directory | ",
                                          0),
            0u);
  const std::string fetch = skill_fetch_script(true, "abc");
  // Base64 carries the archive through PowerShell's text output unchanged. The marker is excluded
  // both with and without "./", as the member name may take either form, because it must not
  // travel with the skill.
  EXPECT_EQ(fetch,
            "$root = Join-Path $HOME '.velto\\skills'\n"
            "$t = Join-Path $root ('.out-' + [guid]::NewGuid() + '.tar')\n"
            "& tar.exe -cf $t -C (Join-Path $root 'abc') --exclude=./.velto-version --exclude=.velto-version .\n"
            "if ($LASTEXITCODE -eq 0) { [Console]::Out.Write([Convert]::ToBase64String([IO.File]::ReadAllBytes($t))) } "
            "else { [Console]::Error.WriteLine('__VELTO_TAR_FAILED__') }\n"
            "Remove-Item -LiteralPath $t -Force -ErrorAction SilentlyContinue");
  EXPECT_EQ(skill_mark_script(true, "abc", "0123456789abcdef"),
            "$root = Join-Path $HOME '.velto\\skills'\n"
            "[IO.File]::WriteAllText((Join-Path $root 'abc\\.velto-version'), '0123456789abcdef'); 'ok'");
  const std::string posix_fetch = skill_fetch_script(false, "abc");
  // The && means tar runs only after cd succeeded, so a missing folder is never answered with an
  // archive of some other one.
  EXPECT_NE(posix_fetch.find("cd \"$root/abc\" && { tar -cf - --exclude=./.velto-version --exclude=.velto-version ."),
            std::string::npos);
}

TEST(SkillScripts, ParseOkLine) {
  struct Case {
    std::string out;
    std::optional<std::string> path;
  };
  // "ok" and its space must start the line, so " ok /p" and "okay /p" do not count. The first
  // matching line wins, giving /q and not /r, and blanks and the carriage return after the path
  // are cut.
  const Case cases[] = {
      {"ok /home/a/.velto/skills/x\n", "/home/a/.velto/skills/x"},
      {"banner\nmore\nok /p  \r\n", "/p"},
      {"ok C:/Users/a/.velto/skills/x\r\n", "C:/Users/a/.velto/skills/x"},
      {" ok /p\n", std::nullopt},
      {"missing\n", std::nullopt},
      {"okay /p\nok /q\nok /r", "/q"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ok_line(c.out), c.path) << c.out;
  EXPECT_EQ(skill_error_text("  tar: boom \n", "no se pudo copiar"), "tar: boom");
  // Error output of nothing but whitespace counts as none, so the user sees the fallback and not
  // an empty message.
  EXPECT_EQ(skill_error_text(" \n\t", "no se pudo copiar"), "no se pudo copiar");
}

}  // namespace
}  // namespace velto
