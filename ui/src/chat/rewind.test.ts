import { beforeEach, describe, expect, it, vi } from "vitest";

const sent: { cmd: string; args: Record<string, unknown> }[] = [];
const listeners = new Set<(p: unknown) => void>();
let answers: Record<string, unknown> = {};
vi.mock("../bridge/transport", () => ({
  invoke: vi.fn(async (cmd: string, args: Record<string, unknown>) => {
    sent.push({ cmd, args });
    const inner = (args?.args ?? args) as Record<string, unknown>;
    if (cmd === "rollback") setTimeout(() => listeners.forEach((l) => l({ kind: "rollback_complete", turnId: inner.turnId, outcome: "completed" })), 0);
    return answers[cmd] ?? null;
  }),
  listen: vi.fn((_e: string, fn: (p: unknown) => void) => {
    listeners.add(fn);
    return () => listeners.delete(fn);
  }),
  emitAll: vi.fn(async () => true),
  insideShell: () => false,
  windowLabel: () => "main",
}));

const { chatStore, initialState, emptyChat, get } = await import("./store");
const { resetToTurn, rollbackChatToTurn } = await import("./rewind");

const turn = (id: string) => ({ id, user: id, status: "done" as const, parts: [], toolResults: {}, createdAt: 1 });
const order = () => sent.map((s) => s.cmd).filter((c) => c.startsWith("checkpoint") || c.startsWith("chat_truncate") || c === "rollback" || c === "cancel_turn");

beforeEach(() => {
  sent.length = 0;
  chatStore.setState(initialState("main"));
  const chat = { ...emptyChat("c1", "w1", "claude"), turns: [turn("t1"), turn("t2"), turn("t3")], cwd: "/w", hasRow: true };
  chatStore.setState({ chats: { c1: chat }, workspaces: [{ id: "w1", projectId: "p", name: "Oslo", state: "ready" }] });
  answers = { checkpoint_restore_preflight: { outcome: "restored" }, checkpoint_restore: { outcome: "restored" } };
});

describe("turn reset and edit rollback", () => {
  it("rolls files back before the conversation and keeps the earlier turns", async () => {
    const result = await rollbackChatToTurn("t2");
    expect(result).toEqual({ ok: true, notes: "" });
    expect(order()).toEqual(["checkpoint_restore_preflight", "checkpoint_restore", "chat_truncate_at", "rollback"]);
    const truncate = sent.find((s) => s.cmd === "chat_truncate_at")!.args.args as Record<string, unknown>;
    expect(truncate).toMatchObject({ chatId: "c1", userMessageTurnId: "t2", droppedTurnIds: ["t2", "t3"] });
    expect(get().chats.c1.turns.map((t) => t.id)).toEqual(["t1"]);
  });

  it("reports that only the conversation went back when no checkpoint exists", async () => {
    answers.checkpoint_restore = { outcome: "ref_not_found" };
    const result = await rollbackChatToTurn("t3");
    expect(result.ok).toBe(false);
    expect(result.notes).toBe("No file checkpoint saved for this turn. Only the conversation was rolled back.");
  });

  it("refuses to reset to the last turn and resets to an earlier one", async () => {
    expect(await resetToTurn("t3")).toEqual({ ok: false, warning: "There are no later turns to reset." });
    expect(sent).toHaveLength(0);
    expect(await resetToTurn("t1")).toEqual({ ok: true, warning: undefined });
    expect(get().chats.c1.turns.map((t) => t.id)).toEqual(["t1"]);
    const truncate = sent.find((s) => s.cmd === "chat_truncate_after_turn")!.args.args as Record<string, unknown>;
    expect(truncate).toMatchObject({ keptTurnId: "t1", droppedTurnIds: ["t2", "t3"] });
  });

  it("leaves everything as it was when the checkpoint check fails", async () => {
    answers.checkpoint_restore_preflight = { outcome: "git_busy" };
    expect(await resetToTurn("t1")).toEqual({ ok: false, warning: "Git is mid-rebase/merge/cherry-pick/revert. Resolve that state before resetting." });
    expect(get().chats.c1.turns).toHaveLength(3);
  });
});

describe("forks", () => {
  it("a fork to a new workspace whose checkpoint cannot be restored leaves no workspace behind", async () => {
    const { forkToNewWorkspace } = await import("./rewind");
    chatStore.setState({ projects: [{ id: "p", name: "Demo", path: "/repo", source: "scratch" }], workspaceCwds: { w1: "/w" } });
    answers = {
      checkpoint_fork_preflight: { outcome: "restored" },
      workspace_create: { workspace: { id: "w2", projectId: "p", name: "Lima", state: "initializing" } },
      workspace_list: [{ id: "w1", projectId: "p", name: "Oslo", state: "ready" }, { id: "w2", projectId: "p", name: "Lima", state: "initializing" }],
      worktree_prepare: { path: "/repo/lima" },
      checkpoint_restore: { outcome: "git_busy" },
    };
    await expect(forkToNewWorkspace("t2")).rejects.toThrow("Unable to fork chat: git is busy, so the checkpoint cannot be restored.");
    expect(sent.some((s) => s.cmd === "workspace_delete" && s.args.id === "w2")).toBe(true);
  });
});
