import { describe, expect, it } from "vitest";
import { encodePowerShell, posixQuote, powershellQuote } from "./quote";

describe("quoting", () => {
  it.each([
    ["", "''"],
    ["src", "'src'"],
    ["it's", "'it'\\''s'"],
    ["a b;$(rm -rf ~)", "'a b;$(rm -rf ~)'"],
    ["''", "''\\'''\\'''"],
  ])("posix %j", (text, quoted) => expect(posixQuote(text)).toBe(quoted));

  it.each([
    ["", "''"],
    ["C:/work", "'C:/work'"],
    ["it's", "'it''s'"],
    ["\u2018left\u2019", "'\u2018\u2018left\u2019\u2019'"],
    ["low\u201a high\u201b", "'low\u201a\u201a high\u201b\u201b'"],
    ["$env:OS `n", "'$env:OS `n'"],
  ])("powershell %j", (text, quoted) => expect(powershellQuote(text)).toBe(quoted));

  it.each([
    ["", ""],
    ["a", "YQA="],
    ["Set-Location -LiteralPath $HOME", "UwBlAHQALQBMAG8AYwBhAHQAaQBvAG4AIAAtAEwAaQB0AGUAcgBhAGwAUABhAHQAaAAgACQASABPAE0ARQA="],
    ["ñ€😀", "8QCsID3YAN4="],
  ])("encoded command %j", (script, encoded) => {
    expect(encodePowerShell(script)).toBe(encoded);
    const bytes = Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0));
    expect(new TextDecoder("utf-16le").decode(bytes)).toBe(script);
  });
});
