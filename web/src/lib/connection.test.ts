import { describe, expect, it } from "vitest";
import type { Remote, RemoteOs } from "./commands";
import { createConnections, remoteKey, remoteOf } from "./connection";

/** A scripted ssh_connect: each call waits until the test answers it. */
function scripted() {
  const calls: { remote: Remote; secret: string | null; ok: (os: RemoteOs) => void; fail: (t: string) => void }[] = [];
  const connect = (remote: Remote, secret: string | null) =>
    new Promise<{ os: RemoteOs }>((resolve, reject) => {
      calls.push({ remote, secret, ok: (os) => resolve({ os }), fail: reject });
    });
  return { calls, c: createConnections(connect) };
}
const tick = () => new Promise((ok) => setTimeout(ok, 0));
const DENIED = "velto-test-pass@127.0.0.1: Permission denied (publickey,password).";

describe("remote keys", () => {
  it.each([
    [{ target: "pi", port: 2222 }, "pi:2222"],
    [{ target: "pi" }, "pi:"],
    [{ target: "pi", port: null }, "pi:"],
    [{ target: "pi", port: 22 }, "pi:22"],
    [{ target: "pi", port: 0 }, "pi:"],
  ])("%j is %s", (remote, key) => expect(remoteKey(remoteOf(remote))).toBe(key));
});

describe("ensureConnected", () => {
  it("shares one attempt per remote and caches the kind", async () => {
    const { calls, c } = scripted();
    const a = c.ensureConnected({ target: "pi", port: 2222 });
    const b = c.ensureConnected({ target: "pi", port: 2222 });
    const other = c.ensureConnected({ target: "pi", port: 22 });
    const none = c.ensureConnected({ target: "pi", port: 0 });
    expect(calls.map((x) => [x.remote, x.secret])).toEqual([
      [{ target: "pi", port: 2222 }, null],
      [{ target: "pi", port: 22 }, null],
      [{ target: "pi", port: null }, null],
    ]);
    calls[0].ok("windows");
    calls[1].ok("posix");
    calls[2].ok("posix");
    expect(await a).toBe("windows");
    expect(await b).toBe("windows");
    await other;
    await none;
    expect(c.cachedOs({ target: "pi", port: 2222 })).toBe("windows");
    // The attempt is over: the next call asks the core again.
    c.ensureConnected({ target: "pi", port: 2222 });
    expect(calls.length).toBe(4);
  });

  it("passes other failures on without a prompt", async () => {
    const { calls, c } = scripted();
    const a = c.ensureConnected({ target: "nohost" });
    calls[0].fail("ssh: Could not resolve hostname nohost: Name or service not known");
    await expect(a).rejects.toBe("ssh: Could not resolve hostname nohost: Name or service not known");
    expect(c.prompts.getState().prompt).toBeNull();
  });

  it("asks once for a password shared by every caller, keeps the prompt on a wrong one", async () => {
    const { calls, c } = scripted();
    const a = c.ensureConnected({ target: "ana@srv" });
    const b = c.ensureConnected({ target: "ana@srv" });
    calls[0].fail(DENIED);
    await tick();
    expect(c.prompts.getState().prompt).toEqual({ remote: { target: "ana@srv", port: null }, error: null, busy: false });
    const first = c.submitPassword("wrong");
    expect(c.prompts.getState().prompt?.busy).toBe(true);
    calls[1].fail(DENIED);
    await first;
    expect(c.prompts.getState().prompt).toMatchObject({ busy: false, error: "Contraseña incorrecta." });
    const second = c.submitPassword("right");
    expect(calls[2].secret).toBe("right");
    calls[2].ok("posix");
    await second;
    expect(await a).toBe("posix");
    expect(await b).toBe("posix");
    expect(c.prompts.getState().prompt).toBeNull();
    expect(c.cachedOs({ target: "ana@srv" })).toBe("posix");
  });

  it("shows other failures of a typed password as they are", async () => {
    const { calls, c } = scripted();
    c.ensureConnected({ target: "x" });
    calls[0].fail("Too many authentication failures");
    await tick();
    const t = c.submitPassword("p");
    calls[1].fail("ssh terminó con código 255");
    await t;
    expect(c.prompts.getState().prompt?.error).toBe("ssh terminó con código 255");
  });

  it("queues prompts of two remotes and drops a try of a cancelled prompt", async () => {
    const { calls, c } = scripted();
    const a = c.ensureConnected({ target: "one" });
    const b = c.ensureConnected({ target: "two", port: 2200 });
    calls[0].fail(DENIED);
    calls[1].fail(DENIED);
    await tick();
    expect(c.prompts.getState().prompt?.remote.target).toBe("one");
    const late = c.submitPassword("p1");
    c.cancelPassword();
    await expect(a).rejects.toBe("No se conectó con one: se canceló la contraseña.");
    expect(c.prompts.getState().prompt).toMatchObject({ remote: { target: "two", port: 2200 }, busy: false, error: null });
    // The cancelled try answers now: it touches neither the next prompt nor the cache.
    calls[2].fail(DENIED);
    await late;
    expect(c.prompts.getState().prompt).toMatchObject({ remote: { target: "two" }, error: null });
    expect(c.cachedOs({ target: "one" })).toBeUndefined();
    c.cancelPassword();
    await expect(b).rejects.toBe("No se conectó con two: se canceló la contraseña.");
    expect(c.prompts.getState().prompt).toBeNull();
  });

  it("ignores an empty password", async () => {
    const { calls, c } = scripted();
    c.ensureConnected({ target: "x" });
    calls[0].fail(DENIED);
    await tick();
    await c.submitPassword("");
    expect(calls.length).toBe(1);
  });
});
