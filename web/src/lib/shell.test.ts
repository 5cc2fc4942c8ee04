import { describe, expect, it } from "vitest";
import { latestOnly } from "./shell";

describe("latestOnly", () => {
  it("drops an answer that arrives after a newer request", async () => {
    const latest = latestOnly<string>();
    let resolveOld!: (v: string) => void;
    const old = latest.run(new Promise((r) => (resolveOld = r)));
    const fresh = latest.run(Promise.resolve("new"));
    resolveOld("old");
    expect(await fresh).toEqual({ stale: false, value: "new" });
    expect(await old).toEqual({ stale: true });
  });

  it("a failure of a stale request is dropped too; the latest failure is passed on", async () => {
    const latest = latestOnly<string>();
    const old = latest.run(Promise.reject("viejo"));
    const fresh = latest.run(Promise.reject("nuevo"));
    expect(await old).toEqual({ stale: true });
    await expect(fresh).rejects.toBe("nuevo");
  });
});
