import { describe, expect, it } from "vitest";
import { chatStatuses } from "./statuses";
import { chatStates, initialChatState } from "./store";

describe("chat statuses", () => {
  it("reads each tab's status and tells only status changes", () => {
    let told = 0;
    const off = chatStatuses.subscribe(() => told++);
    chatStates.setState({ c1: initialChatState() });
    expect(chatStatuses.statusOf("c1")).toBe("starting");
    expect(chatStatuses.statusOf("none")).toBeUndefined();
    chatStates.setState({ c1: { ...chatStates.getState().c1, items: [] } });
    chatStates.setState({ c1: { ...chatStates.getState().c1, status: "working" } });
    expect(told).toBe(2);
    off();
    chatStates.setState({}, true);
  });
});
