// The scheduled task runner of the main window: every 30 s and on focus it asks the core for due
// tasks, claims each run in the database, opens a run chat and starts the task's turn there, and
// records how the run ended. The claim row keeps two windows or two application runs from starting
// the same occurrence twice.
import { call } from "../bridge/commands";
import { invoke } from "../bridge/transport";
import { defaultModelFor, fitEffort, modelById } from "./models";
import { dispatchTurn, startTurn } from "./send";
import { alertChat, notifyUser } from "./sounds";
import { emptyChat, get, inView, markUnread, notify, set, uuid, workspaceOf } from "./store";
import { failTurn } from "./turns";
import type { AgentType } from "./types";
import { closeChatTab } from "./tabs";
import { createWorkspaceForRun } from "./workspaces";

export interface ScheduledTask {
  id: string;
  name?: string;
  prompt: string;
  enabled: boolean;
  autoPausedAt?: number | null;
  scheduleKind: "once" | "recurring";
  nextRunAt?: number | null;
  agentType?: AgentType;
  modelId?: string | null;
  effort?: string | null;
  fastMode?: boolean;
  planMode?: boolean;
  autoMode?: boolean;
  mode?: string;
  projectId?: string | null;
  workspaceStrategy?: "fresh" | "reuse" | "existing";
  targetWorkspaceId?: string | null;
  reusedWorkspaceId?: string | null;
  baseBranch?: string | null;
  maxRunMinutes?: number | null;
  templateConfig?: string | null;
}

export type RunAnswer =
  | { status: "started" }
  | { status: "busy" }
  | { status: "skipped"; reason: string }
  | { status: "error"; error: string }
  | { status: "missing" };

interface RunRecord {
  runId: string;
  claimToken: string;
  taskId: string;
  taskName: string;
  chatId: string;
  turnId: string;
  timer?: ReturnType<typeof setTimeout>;
}

const WEEK_MS = 604_800_000;
const UNATTENDED =
  "This is an unattended run. Return the result here. Do not start or message other chats, send email, or publish externally. If required information or access is missing, report the limitation instead of waiting for a reply.";

const ownerId = uuid();
const starting = new Set<string>();
const runsByTurn = new Map<string, RunRecord>();
let tasks: ScheduledTask[] = [];
let ticking = false;

const delay = (ms: number) => new Promise((r) => setTimeout(r, ms));

// Database writes of the runner are tried up to three times.
async function retried<T>(job: () => Promise<T>): Promise<T> {
  let last: unknown;
  for (const wait of [0, 75, 200]) {
    if (wait) await delay(wait);
    try {
      return await job();
    } catch (error) {
      last = error;
    }
  }
  throw last;
}

export function isScheduledTurn(turnId: string): boolean {
  return runsByTurn.has(turnId);
}

export async function refreshScheduledTasks(): Promise<ScheduledTask[]> {
  try {
    tasks = (await invoke<ScheduledTask[]>("scheduled_task_list")) ?? [];
  } catch (error) {
    console.error("[chat-store] refreshScheduledTasks failed", error);
  }
  return tasks;
}

async function advance(task: ScheduledTask): Promise<void> {
  if (task.nextRunAt == null) return;
  try {
    await retried(() => invoke("scheduled_task_advance", { id: task.id, expectedNextRunAt: task.nextRunAt }));
  } catch (error) {
    console.warn("[scheduler] advance task failed after retries", error);
  }
}

async function recordSkip(task: ScheduledTask, trigger: string, reason: string, due: boolean): Promise<void> {
  const startedAt = Date.now();
  try {
    if (task.scheduleKind === "once" && trigger !== "manual") {
      await retried(() =>
        call("scheduled_run_upsert_skip", { id: `transient-skip:${task.id}:${task.nextRunAt}`, taskId: task.id, triggerKind: trigger, startedAt, reason }),
      );
    } else {
      const id = due ? `occurrence:${task.id}:${task.nextRunAt}` : uuid();
      const claimToken = uuid();
      const inserted = await retried(() =>
        call<boolean>("scheduled_run_insert", { id, taskId: task.id, triggerKind: trigger, startedAt, claimToken, ownerId, workspaceOwned: false }),
      );
      if (inserted) await retried(() => invoke("scheduled_run_finish", { id, claimToken, status: "skipped", error: null, skipReason: reason }));
    }
    await retried(() => invoke("scheduled_task_record_result", { id: task.id, status: "skipped" }));
  } catch (error) {
    console.warn("[scheduler] settle bookkeeping failed", error);
  }
  if (task.scheduleKind === "recurring" && (trigger !== "manual" || due)) await advance(task);
}

function compose(task: ScheduledTask): string {
  return [task.prompt.trim(), UNATTENDED].filter(Boolean).join("\n\n");
}

function skipReasonOf(task: ScheduledTask): string | null {
  if (!task.templateConfig) return null;
  try {
    const config = JSON.parse(task.templateConfig);
    if (config?.version !== 1 || typeof config.templateId !== "string") return "This template setup could not be read. Edit the task before running it.";
  } catch {
    return "This template setup could not be read. Edit the task before running it.";
  }
  // Template tasks need the template catalogue, which this build does not carry yet.
  return "This template is unavailable.";
}

async function workspaceFor(task: ScheduledTask): Promise<string> {
  const strategy = task.workspaceStrategy ?? "fresh";
  if (strategy === "existing") {
    const target = workspaceOf(task.targetWorkspaceId);
    if (!target || target.state !== "ready") throw new Error("target workspace unavailable");
    return target.id;
  }
  let projectId = task.projectId && get().projects.some((p) => p.id === task.projectId) ? task.projectId : null;
  if (!projectId) {
    const scratch = await invoke<{ id: string }>("scheduled_scratch_project_ensure");
    projectId = scratch.id;
  }
  if (strategy === "reuse" && task.reusedWorkspaceId) {
    const reused = workspaceOf(task.reusedWorkspaceId);
    if (reused && reused.state !== "archived" && reused.projectId === projectId) return reused.id;
  }
  const workspace = await createWorkspaceForRun(projectId, task.mode ?? get().appMode, task.baseBranch ?? undefined);
  if (strategy === "reuse") await invoke("scheduled_task_set_reused_workspace", { id: task.id, workspaceId: workspace.id }).catch(() => {});
  return workspace.id;
}

export async function runTask(taskId: string, trigger: "catchup" | "scheduled" | "manual"): Promise<RunAnswer> {
  const task = tasks.find((t) => t.id === taskId);
  if (!task) return { status: "missing" };
  if (starting.has(task.id)) return { status: "busy" };
  starting.add(task.id);
  try {
    const now = Date.now();
    const due = task.nextRunAt != null && task.nextRunAt <= now;
    const skip = skipReasonOf(task);
    if (skip) {
      await recordSkip(task, trigger, skip, due);
      return { status: "skipped", reason: skip };
    }
    if ([...runsByTurn.values()].some((r) => r.taskId === task.id)) {
      await recordSkip(task, trigger, "previous run still in progress", due);
      return { status: "skipped", reason: "previous run still in progress" };
    }
    const runId = trigger !== "manual" || due ? `occurrence:${task.id}:${task.nextRunAt}` : uuid();
    const claimToken = uuid();
    const strategy = task.workspaceStrategy ?? "fresh";
    const claim = { id: runId, taskId: task.id, triggerKind: trigger, startedAt: now, claimToken, ownerId, workspaceOwned: strategy !== "existing" };
    let claimed: boolean;
    try {
      claimed = await retried(() => call<boolean>("scheduled_run_insert", claim));
      if (!claimed) claimed = await retried(() => call<boolean>("scheduled_run_reclaim_targetless", claim));
    } catch (error) {
      return { status: "error", error: `Couldn't save the run before starting it: ${(error as Error).message ?? error}` };
    }
    if (!claimed) return { status: "busy" };
    const agent: AgentType = task.agentType ?? "claude";
    const model = task.modelId && modelById(task.modelId)?.provider === agent ? modelById(task.modelId)! : defaultModelFor(agent);
    let workspaceId: string;
    try {
      workspaceId = await workspaceFor(task);
    } catch (error) {
      const reason = String((error as Error).message ?? error);
      await invoke("scheduled_run_delete", { id: runId, claimToken }).catch(() => {});
      await recordSkip(task, trigger, reason, due);
      return { status: "skipped", reason };
    }
    const chatId = uuid();
    const title = task.name || "Scheduled task";
    const composer = {
      modelId: model.id,
      effort: fitEffort(task.effort ?? "high", model.efforts),
      agentType: agent,
      planMode: task.planMode === true,
      fastMode: task.fastMode === true && !!model.fastMode,
      autoMode: task.autoMode !== false,
    };
    set((s) => ({ chats: { ...s.chats, [chatId]: { ...emptyChat(chatId, workspaceId, agent, title), hasRow: true } } }));
    const targeted = await retried(() =>
      call<boolean>("scheduled_run_set_targets", {
        id: runId,
        claimToken,
        chat: { id: chatId, title, mode: task.mode ?? get().appMode, workspaceId, ...composer },
      }).then((ok) => ok as unknown as boolean),
    ).catch(() => false);
    if (!targeted) return { status: "busy" };
    const turnId = await startTurn(compose(task), [], { chatId, composerOverride: { ...composer, text: "", id: "", attachments: [] } });
    if (!turnId) {
      await invoke("scheduled_run_finish", { id: runId, claimToken, status: "error", error: "the run's turn could not start", skipReason: null }).catch(() => {});
      return { status: "error", error: "The scheduled run's turn could not start." };
    }
    const record: RunRecord = { runId, claimToken, taskId: task.id, taskName: title, chatId, turnId };
    const minutes = task.maxRunMinutes && task.maxRunMinutes > 0 ? task.maxRunMinutes : 120;
    record.timer = setTimeout(() => {
      void invoke("cancel_turn", { sessionId: turnId }).catch(() => {});
      failTurn(turnId, `Scheduled run exceeded ${minutes} min — stopped.`);
      void settleTurn(turnId, "error", `timed out after ${minutes} min`);
    }, minutes * 60_000);
    runsByTurn.set(turnId, record);
    await invoke("scheduled_run_set_turn", { id: runId, claimToken, turnId }).catch((e) => console.warn("[scheduler] set turn failed", e));
    if (due) await advance(task);
    void dispatchTurn(chatId, turnId, compose(task), []);
    return { status: "started" };
  } catch (error) {
    console.warn("[scheduler] task threw", error);
    return { status: "error", error: String((error as Error).message ?? error) };
  } finally {
    starting.delete(task.id);
  }
}

// Records how a run's turn ended; called by the event hub for every turn that ends or fails.
export async function settleTurn(turnId: string, outcome: "success" | "error" | "cancelled", error?: string): Promise<void> {
  const run = runsByTurn.get(turnId);
  if (!run) return;
  runsByTurn.delete(turnId);
  if (run.timer) clearTimeout(run.timer);
  const status = outcome === "cancelled" ? "skipped" : outcome;
  try {
    const finished = await retried(() =>
      invoke<boolean>("scheduled_run_finish", {
        id: run.runId,
        claimToken: run.claimToken,
        status,
        error: outcome === "error" ? (error ?? "the run failed") : null,
        skipReason: outcome === "cancelled" ? "stopped by user" : null,
      }),
    );
    if (finished === false) console.warn("[scheduler] ignored settlement from a stale run claim");
    const task = await retried(() => invoke<{ autoPausedAt?: number | null; name?: string }>("scheduled_task_record_result", { id: run.taskId, status }));
    if (inView(run.chatId)) void invoke("scheduled_run_mark_seen", { id: run.runId }).catch(() => {});
    else markUnread(run.chatId);
    if (outcome === "success") {
      const chat = get().chats[run.chatId];
      const turn = chat?.turns.find((t) => t.id === turnId);
      const text = turn?.parts.map((p) => ("text" in p && p.type === "text" ? p.text : "")).join(" ").replace(/\s+/g, " ").trim() ?? "";
      const body = turn?.plan ? "Plan ready for review" : text ? (text.length > 140 ? text.slice(0, 139).trimEnd() + "..." : text) : "Run finished successfully";
      if (!inView(run.chatId))
        void notifyUser({ chatId: run.chatId, sound: get().notificationSound, banner: { title: run.taskName, subtitle: "Scheduled task complete", body, chatId: run.chatId } });
    } else if (task?.autoPausedAt) {
      notify("warning", `"${run.taskName}" paused`, "Paused after repeated failures. Re-enable it in Scheduled.");
      alertChat(run.chatId, null, "Paused after repeated failures. Re-enable it in Scheduled.");
    }
  } catch (e) {
    console.warn("[scheduler] settle bookkeeping failed", e);
  }
  void refreshScheduledTasks();
  void archiveSweep();
}

export async function tick(trigger: "catchup" | "scheduled"): Promise<void> {
  if (ticking) return;
  ticking = true;
  try {
    // Runs whose turns stopped without an end event.
    for (const [turnId, run] of [...runsByTurn]) {
      const turn = get().chats[run.chatId]?.turns.find((t) => t.id === turnId);
      if (turn && turn.status !== "streaming" && !turn.awaitingBackgroundResume) {
        await settleTurn(
          turnId,
          turn.interrupted ? "error" : turn.status === "error" ? "error" : turn.cancelled ? "cancelled" : "success",
          turn.interrupted ? "Agent runtime stopped before the scheduled turn finished." : turn.errorMessage,
        );
      }
    }
    if (get().settings.scheduled_tasks_enabled === false) return;
    const now = Date.now();
    let due: ScheduledTask[];
    try {
      due = (await invoke<ScheduledTask[]>("scheduled_task_list_due", { nowMs: now })) ?? [];
    } catch (error) {
      console.warn("[scheduler] list-due failed", error);
      return;
    }
    for (const task of due) {
      if (!tasks.some((t) => t.id === task.id)) tasks = [...tasks, task];
      try {
        if (trigger === "catchup" && task.nextRunAt != null && now - task.nextRunAt > WEEK_MS) {
          await recordSkip(task, trigger, "asleep >7d", true);
          continue;
        }
        if (!task.enabled || task.autoPausedAt || task.nextRunAt == null || task.nextRunAt > now) continue;
        await runTask(task.id, trigger);
      } catch (error) {
        console.warn("[scheduler] task threw", error);
      }
    }
  } finally {
    ticking = false;
  }
}

let lastSweep = 0;

// Archives run workspaces whose runs have all settled, at most once a minute.
export async function archiveSweep(): Promise<void> {
  if (Date.now() - lastSweep < 60_000) return;
  lastSweep = Date.now();
  let ids: string[] = [];
  try {
    ids = (await invoke<string[]>("scheduled_run_archive_candidates", { limit: 100 })) ?? [];
  } catch (error) {
    console.warn("[scheduler] archive sweep failed", error);
    return;
  }
  const s = get();
  const busy = new Set([...runsByTurn.values()].map((r) => s.chats[r.chatId]?.workspaceId));
  const targets = new Set(tasks.filter((t) => t.workspaceStrategy === "existing").map((t) => t.targetWorkspaceId));
  for (const id of ids) {
    const chats = Object.values(s.chats).filter((c) => c.workspaceId === id);
    if (id === s.activeWorkspaceId || targets.has(id) || busy.has(id)) continue;
    if (chats.some((c) => c.pending || s.detachedChatIds.includes(c.id) || (c.turns.length === 0 && c.loaded))) continue;
    await invoke("workspace_archive", { id, mode: "safe" }).catch((e) => console.warn("[scheduler] archive of a run workspace refused", e));
  }
}

// Chats of old runs leave the tab strip for history.
async function moveOldRunChatsToHistory(): Promise<void> {
  let before: { startedAt: number; id: string } | null = null;
  for (let page = 0; page < 50; page++) {
    type Row = { chatId: string; startedAt: number; runId: string };
    const rows: Row[] =
      (await invoke<{ chatId: string; startedAt: number; runId: string }[]>("scheduled_run_tab_history_candidates", {
        limit: 200,
        beforeStartedAt: before?.startedAt ?? null,
        beforeId: before?.id ?? null,
      }).catch(() => [])) ?? [];
    const s = get();
    for (const row of rows) {
      const chat = s.chats[row.chatId];
      if (row.chatId === s.sessionId || s.detachedChatIds.includes(row.chatId) || chat?.pending) continue;
      closeChatTab(row.chatId);
    }
    if (rows.length < 200) return;
    const last: Row = rows[rows.length - 1];
    before = { startedAt: last.startedAt, id: last.runId };
  }
}

// Starts the runner of the main window; returns the function that stops it.
export function startScheduler(): () => void {
  let interval: ReturnType<typeof setInterval> | undefined;
  const onFocus = () => void tick("scheduled");
  const start = setTimeout(async () => {
    await invoke("scheduled_runs_interrupt_running", { ownerId }).catch(() => {});
    await refreshScheduledTasks();
    await moveOldRunChatsToHistory();
    await tick("catchup");
    void archiveSweep();
    interval = setInterval(() => void tick("scheduled"), 30_000);
    window.addEventListener("focus", onFocus);
  }, 8_000);
  return () => {
    clearTimeout(start);
    if (interval) clearInterval(interval);
    window.removeEventListener("focus", onFocus);
  };
}
