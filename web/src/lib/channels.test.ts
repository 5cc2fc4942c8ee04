// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { Channel } from "./shell";

describe("channel texts from the shell", () => {
  it("joins a long text's parts into one message, each channel's apart, as the last part comes", () => {
    const got: [string, string][] = [];
    const a = new Channel<string>((m) => got.push(["a", m]));
    const b = new Channel<string>((m) => got.push(["b", m]));
    const send = (m: object) => window.__veltoReceive?.(JSON.stringify(m));
    send({ channel: a.id, part: "uno " });
    send({ channel: b.id, part: "otro " });
    send({ channel: a.id, part: "dos " });
    expect(got).toEqual([]);
    send({ channel: b.id, text: "fin" });
    send({ channel: a.id, text: "tres" });
    send({ channel: a.id, text: "corto" });
    expect(got).toEqual([["b", "otro fin"], ["a", "uno dos tres"], ["a", "corto"]]);
    // A channel closed between parts leaves nothing behind for later texts.
    const c = new Channel<string>((m) => got.push(["c", m]));
    send({ channel: c.id, part: "medio" });
    c.close();
    send({ channel: c.id, text: "x" });
    expect(got.filter(([k]) => k === "c")).toEqual([]);
  });

  it("hands a long text's parts to a consumer that takes them, the last part as the message", () => {
    const got: string[] = [];
    const a = new Channel<string>((m) => got.push("text " + m));
    a.onpart = (p) => got.push("part " + p);
    const send = (m: object) => window.__veltoReceive?.(JSON.stringify(m));
    send({ channel: a.id, part: "uno " });
    send({ channel: a.id, part: "dos " });
    send({ channel: a.id, text: "tres" });
    send({ channel: a.id, text: "corto" });
    expect(got).toEqual(["part uno ", "part dos ", "text tres", "text corto"]);
  });
});
