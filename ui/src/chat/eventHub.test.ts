import { beforeEach, describe, expect, it, vi } from "vitest";

const sent: { cmd: string; args: unknown }[] = [];
vi.mock("../bridge/transport", () => ({
  invoke: vi.fn(async (cmd: string, args: unknown) => {
    sent.push({ cmd, args });
    return null;
  }),
  listen: vi.fn(() => () => {}),
  emitAll: vi.fn(async () => true),
  insideShell: () => false,
  windowLabel: () => "main",
}));

const { chatStore, initialState, emptyChat, get } = await import("./store");
const { flushAll, handleSidecarEvent, settle } = await import("./eventHub");

function setUp() {
  chatStore.setState(initialState("main"));
  const chat = { ...emptyChat("c1", "w1", "claude"), pending: true, currentTurnId: "t1", runStatus: "working" as const, hasRow: true };
  chat.turns = [{ id: "t1", user: "hi", status: "streaming", parts: [], toolResults: {}, createdAt: Date.now() }];
  chatStore.setState({ chats: { c1: chat }, turnOwners: { t1: "c1" }, workspaces: [{ id: "w1", projectId: "p", name: "Oslo", state: "ready" }] });
  sent.length = 0;
}

describe("agent event hub", () => {
  beforeEach(setUp);

  it("applies only the last snapshot of a batch, then the turn's end", () => {
    handleSidecarEvent({ kind: "assistant_delta", turnId: "t1", snapshotSequence: 1, parts: [{ type: "text", text: "Hel" }] });
    handleSidecarEvent({ kind: "assistant_delta", turnId: "t1", snapshotSequence: 2, parts: [{ type: "text", text: "Hello" }] });
    expect(get().chats.c1.turns[0].parts).toEqual([]);
    flushAll();
    expect(get().chats.c1.turns[0].parts).toEqual([{ type: "text", text: "Hello" }]);
    handleSidecarEvent({ kind: "assistant_text_append", turnId: "t1", partIndex: 0, fromLength: 5, text: "!", baseSequence: 2 });
    handleSidecarEvent({ kind: "turn_end", turnId: "t1", cancelled: false });
    const chat = get().chats.c1;
    expect(chat.turns[0]).toMatchObject({ status: "done", parts: [{ type: "text", text: "Hello!" }] });
    expect(chat.pending).toBe(false);
    expect(get().turnOwners).toEqual({});
  });

  it("shows a tool approval for a turn it runs and denies one it only owns the chat of", () => {
    settle();
    handleSidecarEvent({ kind: "permission_request", turnId: "t1", permissionId: "p1", toolName: "Bash" });
    handleSidecarEvent({ kind: "permission_request", turnId: "t1", permissionId: "p1", toolName: "Bash" });
    expect(get().chats.c1.pendingPermissions).toHaveLength(1);
    handleSidecarEvent({ kind: "permission_request", turnId: "other", chatSessionId: "c1", permissionId: "p2", toolName: "Bash" });
    expect(sent.some((s) => s.cmd === "respond_to_permission" && JSON.stringify(s.args).includes('"behavior":"deny"'))).toBe(true);
  });

  it("fails a turn and pauses its queue on an error", () => {
    chatStore.setState((s) => ({ chats: { ...s.chats, c1: { ...s.chats.c1, queuedMessages: [{ id: "q", text: "next", attachments: [], modelId: "m", effort: "high", planMode: false, agentType: "claude", autoMode: true, fastMode: false }] } } }));
    handleSidecarEvent({ kind: "error", turnId: "t1", message: "the agent failed" });
    const chat = get().chats.c1;
    expect(chat.turns[0]).toMatchObject({ status: "error", errorMessage: "the agent failed" });
    expect(chat.queuePausedAt).toBeTruthy();
  });
});
