import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../bridge/transport", () => ({
  invoke: vi.fn(async () => null),
  listen: vi.fn(() => () => {}),
  emitAll: vi.fn(async () => true),
  insideShell: () => false,
  windowLabel: () => "main",
}));

const { chatStore, initialState, get } = await import("./store");
const { newChat } = await import("./workspaces");
const { closeChatTab, openChatsOf, reconcileWorkspace, reopenChat } = await import("./tabs");
const { allTabs, tabKey } = await import("./layout");

beforeEach(() => {
  chatStore.setState(initialState("main"));
  const chatList = Array.from({ length: 11 }, (_, i) => ({ id: `c${i}`, workspaceId: "w1", title: `Chat ${i}`, updatedAt: 1000 + i, messageCount: 2 }));
  chatStore.setState({ chatList, workspaces: [{ id: "w1", projectId: "p", name: "Oslo", state: "ready" }], sessionId: "c10" });
});

describe("open chats of a workspace", () => {
  it("closing a tab moves the chat to history until it is reopened", () => {
    closeChatTab("c3");
    expect(openChatsOf("w1").map((c) => c.id)).not.toContain("c3");
    expect(allTabs(reconcileWorkspace("w1")).map(tabKey)).not.toContain("chat:c3");
    reopenChat("c3");
    expect(openChatsOf("w1").map((c) => c.id)).toContain("c3");
  });

  it("a twelfth chat closes the two oldest ones that nothing holds open", () => {
    const id = newChat("w1");
    const open = openChatsOf("w1").map((c) => c.id);
    expect(open).toHaveLength(10);
    expect(open).not.toContain("c0");
    expect(open).not.toContain("c1");
    expect(open).toContain(id);
    expect(get().sessionId).toBe(id);
  });
});
