// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { tabKinds } from "../../app/tabs";
import type { Remote, RemoteOs } from "../../lib/commands";
import { createConnections } from "../../lib/connection";
import { createWorkspace } from "../../state/workspace";
import { noShell } from "../../state/fakes";
import { ServicesContext, type Services } from "../../ui/services";
import { PasswordDialog } from "./PasswordDialog";

const DENIED = "ana@srv: Permission denied (publickey,password).";

describe("the password dialog", () => {
  it("hands the password over and keeps nothing of it: the field is empty while ssh logs in and after a wrong one", async () => {
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    const calls: { secret: string | null; fail: (t: string) => void }[] = [];
    const connections = createConnections(
      (_remote: Remote, secret: string | null) => new Promise<{ os: RemoteOs }>((_ok, fail) => calls.push({ secret, fail })),
    );
        const services = { workspace: createWorkspace(noShell, tabKinds, "dark"), conversations: {} } as unknown as Services;
    const host = document.createElement("div");
    document.body.appendChild(host);
    act(() =>
      createRoot(host).render(
        <ServicesContext.Provider value={services}>
          <PasswordDialog connections={connections} />
        </ServicesContext.Provider>,
      ),
    );
    void connections.ensureConnected({ target: "ana@srv" });
    await act(async () => calls[0].fail(DENIED));
    const field = host.querySelector<HTMLInputElement>("input[type=password]")!;
    const submit = host.querySelector<HTMLButtonElement>("button[type=submit]")!;
    expect(submit.disabled).toBe(true);

    const type = (text: string) =>
      act(() => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, text);
        field.dispatchEvent(new Event("input", { bubbles: true }));
      });
    type("s3cret-typed");
    expect(submit.disabled).toBe(false);
    act(() => submit.click());
    expect(calls[1].secret).toBe("s3cret-typed");
    expect(field.value).toBe("");
    expect(host.innerHTML).not.toContain("s3cret-typed");
    await act(async () => calls[1].fail(DENIED));
    expect(host.textContent).toContain("Contraseña incorrecta.");
    expect(field.value).toBe("");
    expect(submit.disabled).toBe(true);
  });
});
