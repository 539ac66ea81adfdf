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

describe("composer commands", () => {
  beforeEach(setUp);

  it("answers goal and delegation commands in chats that cannot run them without sending", async () => {
    const { send } = await import("./send");
    chatStore.setState((s) => ({ chats: { ...s.chats, c1: { ...s.chats.c1, pending: false, currentTurnId: null } } }));
    expect(await send("c1", "/codex-review focus", [])).toBe(true);
    expect(await send("c1", "/remote-control", [])).toBe(true);
    expect(sent.filter((s) => s.cmd === "send_message")).toHaveLength(0);
    expect(get().notices.map((n) => n.title)).toContain("Sign in to OpenAI to delegate to Codex.");
    expect(sent.some((s) => s.cmd === "remote_control_set")).toBe(true);
  });
});

describe("bridge exchanges", () => {
  it("a Codex reset answers with the sidecar's result for the same request and account", async () => {
    const transport = await import("../bridge/transport");
    const handlers: ((p: unknown) => void)[] = [];
    vi.mocked(transport.listen).mockImplementation((_e: string, fn: (p: unknown) => void) => {
      handlers.push(fn);
      return () => {};
    });
    const { consumeCodexReset } = await import("../bridge/commands");
    const pending = consumeCodexReset("acct", "key-1");
    await vi.waitFor(() => expect(sent.some((s) => s.cmd === "codex_reset_usage")).toBe(true));
    const requestId = (sent.find((s) => s.cmd === "codex_reset_usage")!.args as { args: { requestId: string } }).args.requestId;
    handlers.forEach((h) => h({ kind: "codex_reset_result", requestId: "other", accountId: "acct", result: { accountId: "acct" } }));
    handlers.forEach((h) => h({ kind: "codex_reset_result", requestId, accountId: "acct", result: { accountId: "acct", ok: 1 } }));
    await expect(pending).resolves.toEqual({ accountId: "acct", ok: 1 });
    const late = consumeCodexReset("acct", "key-2", 50);
    await expect(late).rejects.toThrow("Codex has not confirmed the reset yet. Retry to check the same request.");
  });
});
