import { beforeEach, describe, expect, it, vi } from "vitest";

const sent: { cmd: string; args: Record<string, unknown> }[] = [];
let answers: Record<string, unknown> = {};
vi.mock("../bridge/transport", () => ({
  invoke: vi.fn(async (cmd: string, args: Record<string, unknown>) => {
    sent.push({ cmd, args });
    const a = answers[cmd];
    if (a instanceof Error) throw a;
    return typeof a === "function" ? a(args) : (a ?? null);
  }),
  listen: vi.fn(() => () => {}),
  emitAll: vi.fn(async () => true),
  insideShell: () => false,
  windowLabel: () => "main",
}));

const { chatStore, initialState, get } = await import("./store");
const { tick, runTask, refreshScheduledTasks, isScheduledTurn } = await import("./scheduler");
const { handleSidecarEvent } = await import("./eventHub");

const DAY = 86_400_000;
const task = (over: Record<string, unknown> = {}) => ({
  id: "task1",
  name: "Nightly",
  prompt: "Summarise the day",
  enabled: true,
  scheduleKind: "recurring",
  nextRunAt: Date.now() - 1000,
  agentType: "claude",
  workspaceStrategy: "existing",
  targetWorkspaceId: "w1",
  ...over,
});
const args = (cmd: string) => sent.filter((s) => s.cmd === cmd).map((s) => (s.args.args ?? s.args) as Record<string, unknown>);

beforeEach(() => {
  sent.length = 0;
  chatStore.setState(initialState("main"));
  chatStore.setState({
    projects: [{ id: "p1", name: "Demo", path: "/tmp/demo" }],
    workspaces: [{ id: "w1", projectId: "p1", name: "Oslo", state: "ready" }],
    workspaceCwds: { w1: "/tmp/demo/oslo" },
  });
  answers = {
    scheduled_task_list: [task()],
    scheduled_task_list_due: [task()],
    scheduled_run_insert: true,
    scheduled_run_reclaim_targetless: false,
    scheduled_run_set_targets: true,
    scheduled_run_set_turn: true,
    scheduled_run_finish: true,
    scheduled_task_record_result: { autoPausedAt: null },
  };
});

describe("scheduled task runner", () => {
  it("claims a due occurrence, runs it in a run chat and records its success", async () => {
    await refreshScheduledTasks();
    await tick("scheduled");
    const claim = args("scheduled_run_insert")[0];
    expect(String(claim.id)).toMatch(/^occurrence:task1:\d+$/);
    expect(claim.triggerKind).toBe("scheduled");
    const send = await vi.waitFor(() => {
      const s = args("send_message")[0];
      if (!s) throw new Error("not sent yet");
      return s;
    });
    expect(String(send.prompt)).toContain("Summarise the day");
    expect(String(send.prompt)).toContain("This is an unattended run.");
    expect(args("scheduled_task_advance")).toHaveLength(1);
    const turnId = String(send.sessionId);
    expect(isScheduledTurn(turnId)).toBe(true);
    handleSidecarEvent({ kind: "turn_end", turnId, cancelled: false });
    await vi.waitFor(() => expect(args("scheduled_run_finish")[0]).toMatchObject({ status: "success", error: null }));
    await vi.waitFor(() => expect(args("scheduled_task_record_result")[0]).toMatchObject({ id: "task1", status: "success" }));
    expect(get().chats[String(send.chatSessionId)].title).toBe("Nightly");
  });

  it("skips an occurrence that is more than 7 days old on catch-up and advances the schedule", async () => {
    answers.scheduled_task_list_due = [task({ nextRunAt: Date.now() - 8 * DAY })];
    await tick("catchup");
    expect(args("scheduled_run_finish")[0]).toMatchObject({ status: "skipped", skipReason: "asleep >7d" });
    expect(args("scheduled_task_advance")).toHaveLength(1);
    expect(args("send_message")).toHaveLength(0);
  });

  it("answers busy when another owner holds the claim", async () => {
    answers.scheduled_run_insert = false;
    await refreshScheduledTasks();
    expect(await runTask("task1", "manual")).toEqual({ status: "busy" });
    expect(args("send_message")).toHaveLength(0);
  });

  it("skips a run whose existing workspace is gone", async () => {
    answers.scheduled_task_list = [task({ targetWorkspaceId: "gone" })];
    await refreshScheduledTasks();
    expect(await runTask("task1", "manual")).toEqual({ status: "skipped", reason: "target workspace unavailable" });
    expect(args("scheduled_run_delete")).toHaveLength(1);
  });
});
