// The agent event hub of a window: the sidecar's events enter the chat store here. Output is
// coalesced per turn; every other event of a turn first applies that turn's pending output.
import { call } from "../bridge/commands";
import { emitToCore, invoke, listen } from "../bridge/transport";
import { generateTitle } from "../bridge/commands";
import { drainChatWrites } from "./persist";
import type { Delta, TextAppend } from "./merge";
import { summary } from "./prompt";
import { enqueueMessage, pauseQueue } from "./queue";
import { savePartial } from "./persist";
import { alertChat } from "./sounds";
import { dispatchInFlight, dispatchQueuedFor, steerResult } from "./send";
import { isScheduledTurn, settleTurn } from "./scheduler";
import { chatOfTurn, chatStore, get, inView, sessionMeta, markUnread, notify, ownsChat, runsTurn, set, updateChat, updateComposer, updateTurn } from "./store";
import {
  appendAssistantText,
  dismissPendingElicitation,
  dismissPendingInput,
  dismissPendingPermission,
  endTurn,
  failTurn,
  hasPendingRequest,
  mergeAssistantParts,
  mergeToolResult,
  reconcileInterruptedTurn,
  removeToolResults,
  setPendingElicitation,
  setPendingInput,
  setPendingPermission,
} from "./turns";
import type { Part, Turn } from "./types";
import { refreshWorkspaces } from "./workspaces";

type Event = Record<string, unknown> & { kind?: string; turnId?: string };

interface Buffer {
  delta?: Delta;
  appends: TextAppend[];
}

const buffers = new Map<string, Buffer>();
let flushTimer: ReturnType<typeof setTimeout> | undefined;
let flushFrame: number | undefined;

export function flushTurn(turnId: string): void {
  const buffer = buffers.get(turnId);
  if (!buffer) return;
  buffers.delete(turnId);
  if (buffer.delta) mergeAssistantParts(turnId, buffer.delta);
  for (const append of buffer.appends) appendAssistantText(turnId, append);
}

export function flushAll(): void {
  if (flushTimer !== undefined) clearTimeout(flushTimer);
  if (flushFrame !== undefined && typeof cancelAnimationFrame !== "undefined") cancelAnimationFrame(flushFrame);
  flushTimer = flushFrame = undefined;
  for (const id of [...buffers.keys()]) flushTurn(id);
}

function scheduleFlush(): void {
  if (flushTimer !== undefined || flushFrame !== undefined) return;
  const hidden = typeof document !== "undefined" && document.hidden;
  const focused = typeof document !== "undefined" && document.hasFocus();
  if (hidden) flushTimer = setTimeout(flushAll, 200);
  else if (!focused) flushTimer = setTimeout(flushAll, 100);
  else {
    flushTimer = setTimeout(flushAll, 250);
    if (typeof requestAnimationFrame !== "undefined") flushFrame = requestAnimationFrame(flushAll);
  }
}

export function bufferDelta(turnId: string, delta: Delta): void {
  const b = buffers.get(turnId) ?? { appends: [] };
  // A snapshot replaces what is buffered; the pending appends belonged to the older one.
  b.delta = { ...delta, replace: !!(delta.replace || b.delta?.replace) };
  b.appends = [];
  buffers.set(turnId, b);
  scheduleFlush();
}

export function bufferAppend(turnId: string, append: TextAppend): void {
  const b = buffers.get(turnId) ?? { appends: [] };
  b.appends.push(append);
  buffers.set(turnId, b);
  scheduleFlush();
}

function turnText(turn: Turn): string {
  return turn.parts
    .filter((p): p is Extract<Part, { type: "text" }> => p.type === "text")
    .map((p) => p.text)
    .join(" ");
}

// Answers a request that no window will show, so that the agent does not wait.
function autoAnswer(e: Event) {
  if (e.kind === "user_input_request") void call("submit_user_input", { turnId: e.turnId, userInputId: e.userInputId, resolution: { action: "cancel" } }).catch(() => {});
  if (e.kind === "permission_request") void call("respond_to_permission", { permissionId: e.permissionId, behavior: "deny" }).catch(() => {});
  if (e.kind === "elicitation_request") void call("submit_elicitation", { elicitationId: e.elicitationId, resolution: { action: "cancel" } }).catch(() => {});
}

const deferred: Event[] = [];

function handleRequest(e: Event): void {
  const turnId = String(e.turnId ?? "");
  const chat = chatOfTurn(turnId);
  const chatId = chat?.id ?? (typeof e.chatSessionId === "string" ? e.chatSessionId : undefined);
  if (!runsTurn(turnId)) {
    if (!get().settled) {
      deferred.push(e);
      return;
    }
    if (chatId && ownsChat(chatId)) autoAnswer(e);
    return;
  }
  if (!chat) return;
  flushTurn(turnId);
  const hadPending = hasPendingRequest(chat.id);
  if (e.kind === "user_input_request") {
    setPendingInput(turnId, {
      userInputId: String(e.userInputId),
      prompt: e.prompt as string | undefined,
      questions: e.questions as never,
      rawInput: e.rawInput as Record<string, unknown> | undefined,
    });
    markUnread(chat.id);
    if (!hadPending && !inView(chat.id)) {
      const q = (e.questions as { question?: string }[] | undefined)?.[0]?.question;
      alertChat(chat.id, "Answer question", q ? summary(q) : e.prompt ? summary(String(e.prompt)) : "The agent needs your input to continue.");
    }
  } else if (e.kind === "permission_request") {
    const added = setPendingPermission(chat.id, {
      permissionId: String(e.permissionId),
      turnId,
      toolName: String(e.toolName ?? "tool"),
      description: e.description as string | undefined,
      toolInput: e.toolInput,
    });
    if (!added) return;
    markUnread(chat.id);
    if (!hadPending)
      alertChat(chat.id, "Tool needs approval", e.description ? summary(String(e.description)) : `${e.toolName} is waiting for your OK.`);
  } else {
    const added = setPendingElicitation(chat.id, {
      elicitationId: String(e.elicitationId),
      turnId,
      serverName: String(e.serverName ?? ""),
      message: String(e.message ?? ""),
      mode: e.mode as string | undefined,
      schema: e.schema,
      url: e.url as string | undefined,
    });
    if (!added) return;
    markUnread(chat.id);
    if (!hadPending && !inView(chat.id)) alertChat(chat.id, "Input needed", summary(`${e.serverName}: ${e.message}`));
  }
}

// Replays the requests that arrived before this window knew which chats it owns.
export function settle(): void {
  set({ settled: true });
  for (const e of deferred.splice(0)) handleRequest(e);
}

const lastUsageRequest = { at: 0, timer: undefined as ReturnType<typeof setTimeout> | undefined };

function afterTurnChores(chatId: string, turnId: string) {
  const chat = get().chats[chatId];
  if (!chat) return;
  const cwd = chat.cwd ?? get().workspaceCwds[chat.workspaceId];
  if (cwd) {
    const post = `post-turn-${chatId}-${turnId}`;
    void call<{ outcome?: string }>("checkpoint_save", { workspacePath: cwd, id: post })
      .then(async (result) => {
        if (result?.outcome !== "created") return;
        const files = await call<unknown[]>("checkpoint_diff_summary", { workspacePath: cwd, preRef: `pre-turn-${chatId}-${turnId}`, postRef: post });
        if (Array.isArray(files) && files.length) updateTurn(turnId, (t) => ({ ...t, postDiff: files }));
      })
      .catch((e) => console.warn("checkpointer post-turn:", e));
  }
  const usage = () =>
    call("context_usage", { chatSessionId: chatId, provider: chat.agentType ?? "claude", cwd, providerSessionId: chat.providerSessionId ?? undefined }).catch(
      (e) => console.warn("getContextUsage post-turn:", e),
    );
  void usage();
  setTimeout(usage, 750);
  if (!lastUsageRequest.timer) {
    const wait = Math.max(1_500, lastUsageRequest.at + 60_000 - Date.now());
    lastUsageRequest.timer = setTimeout(() => {
      lastUsageRequest.timer = undefined;
      lastUsageRequest.at = Date.now();
      void call("usage_limits", { allowColdProbes: false }).catch((e) => console.warn("usage limits post-turn:", e));
    }, wait);
  }
}

function onTurnEnd(e: Event): void {
  const turnId = String(e.turnId);
  flushTurn(turnId);
  const chat = chatOfTurn(turnId);
  const turn = chat?.turns.find((t) => t.id === turnId);
  if (!chat || !turn) return;
  const cancelled = e.cancelled === true || chat.runStatus === "cancelling";
  const scheduled = isScheduledTurn(turnId);
  const finished = turn.status === "streaming" && !cancelled && !scheduled;
  const backgrounded = e.leftRunningBackgroundTasks === true && !cancelled;
  const queued = chat.queuedMessages.length > 0 && !chat.queuePausedAt;
  const ended = endTurn(turnId, { cancelled, leftRunningBackgroundTasks: e.leftRunningBackgroundTasks === true });
  if (finished) void refreshWorkspaces();
  if (finished && !backgrounded && !queued) {
    markUnread(chat.id);
    if (!inView(chat.id) && ended) {
      const body = ended.plan ? "Plan ready for review" : summary(turnText(ended)) || "Response ready";
      alertChat(chat.id, null, body);
    }
  }
  if (!backgrounded) void settleTurn(turnId, cancelled ? "cancelled" : "success");
  resetReconnect(chat.id);
  afterTurnChores(chat.id, turnId);
  if (!cancelled && ownsChat(chat.id)) void dispatchQueuedFor(chat.id);
  if (get().detachedChatId) void invoke("plugin:event|emit", { event: "detached-chat:updated", payload: { chatId: chat.id } }).catch(() => {});
}

const NETWORK_WORDS = [
  "econnreset", "econnrefused", "econnaborted", "etimedout", "enotfound", "eai_again", "epipe", "ehostunreach",
  "enetunreach", "enetdown", "socket hang up", "socket disconnected", "network error", "network request failed",
  "connection error", "connection closed", "connection reset", "connection refused", "connection timed out",
  "couldn't reconnect", "could not reconnect", "fetch failed", "failed to fetch", "failed to reconnect",
  "request timed out", "timeout", "terminated", "premature close", "stream closed", "getaddrinfo", "dns", "tls",
  "handshake", "503 service unavailable", "502 bad gateway", "504 gateway timeout", "upstream connect error",
];

export function isNetworkFailure(message: string): boolean {
  const lower = message.toLowerCase();
  return NETWORK_WORDS.some((w) => lower.includes(w));
}

const reconnects = new Map<string, { attempts: number; timer?: ReturnType<typeof setTimeout> }>();

function scheduleReconnect(chatId: string, turnId: string): boolean {
  const state = reconnects.get(chatId) ?? { attempts: 0 };
  if (state.timer) clearTimeout(state.timer);
  if (state.attempts >= 2) {
    reconnects.delete(chatId);
    return false;
  }
  const delay = state.attempts === 0 ? 3_000 : 8_000;
  state.timer = setTimeout(() => {
    state.timer = undefined;
    const chat = get().chats[chatId];
    const last = chat?.turns[chat.turns.length - 1];
    if (!chat || chat.pending || !ownsChat(chatId) || last?.id !== turnId || last.status !== "error") return;
    state.attempts += 1;
    if (chat.providerSessionId) enqueueMessage("Continue", [], chatId, true);
    else enqueueMessage(last.user, last.attachments ?? [], chatId, true);
    void dispatchQueuedFor(chatId);
  }, delay);
  reconnects.set(chatId, state);
  return true;
}

export function resetReconnect(chatId: string): void {
  const state = reconnects.get(chatId);
  if (state?.timer) clearTimeout(state.timer);
  reconnects.delete(chatId);
  try {
    localStorage.removeItem(`klavora-auto-reconnect:${chatId}`);
  } catch {
    // nothing stored
  }
}

function onError(e: Event): void {
  const turnId = String(e.turnId);
  flushTurn(turnId);
  const chat = chatOfTurn(turnId);
  const message = String(e.message ?? "The agent stopped with an error.");
  const scheduled = isScheduledTurn(turnId);
  failTurn(turnId, message);
  if (!chat) return;
  if (scheduled) {
    pauseQueue(chat.id);
    void settleTurn(turnId, "error", message);
    return;
  }
  markUnread(chat.id);
  const offline = typeof navigator !== "undefined" && navigator.onLine === false;
  const taken = !get().chats[chat.id]?.pending && (isNetworkFailure(message) || offline) && scheduleReconnect(chat.id, turnId);
  if (taken) return;
  if (!inView(chat.id)) alertChat(chat.id, "Turn failed", summary(message) || "The agent stopped with an error.");
  pauseQueue(chat.id);
}

function onSidecarDown(e: Event): void {
  const message = String(e.message ?? "");
  const affected: string[] = [];
  for (const chat of Object.values(get().chats)) {
    if (!ownsChat(chat.id) && !chat.turns.some((t) => runsTurn(t.id))) continue;
    for (const turn of chat.turns.filter((t) => t.status === "streaming")) {
      failTurn(turn.id, message || "The agent sidecar stopped mid-turn.");
      void settleTurn(turn.id, "error", message || "The agent sidecar stopped mid-turn.");
      pauseQueue(chat.id);
      affected.push(chat.id);
    }
  }
  notify("error", "Agent sidecar stopped", message);
  if (affected.length) {
    markUnread(affected[0]);
    if (!inView(affected[0])) alertChat(affected[0], "Agent stopped", summary(message) || "The agent sidecar stopped mid-turn.");
  }
}

function chatIdOf(e: Event): string | undefined {
  if (typeof e.chatSessionId === "string") return e.chatSessionId;
  if (typeof e.chatId === "string") return e.chatId;
  return e.turnId ? chatOfTurn(String(e.turnId))?.id : undefined;
}

// Events of one turn that only the window running the turn acts on.
const TURN_EVENTS = new Set([
  "assistant_delta", "assistant_text_append", "tool_result", "tool_results_retracted", "retry_status", "background_task",
  "sandbox_restart", "error", "turn_end",
]);

export function handleSidecarEvent(e: Event): void {
  if (!e || typeof e !== "object") return;
  const turnId = typeof e.turnId === "string" ? e.turnId : undefined;
  // Another window runs this turn (a detached window, or the main window after a hand-back).
  if (turnId && TURN_EVENTS.has(String(e.kind)) && !runsTurn(turnId)) return;
  switch (e.kind) {
    case "assistant_delta":
      if (turnId)
        bufferDelta(turnId, {
          parts: (e.parts as Part[]) ?? [],
          replace: e.replace === true,
          snapshotSequence: e.snapshotSequence as number | undefined,
          streamingPartIndex: e.streamingPartIndex as number | undefined,
        });
      return;
    case "assistant_text_append":
      if (turnId)
        bufferAppend(turnId, {
          partIndex: Number(e.partIndex),
          fromLength: Number(e.fromLength),
          text: String(e.text ?? ""),
          baseSequence: e.baseSequence as number | undefined,
        });
      return;
  }
  if (turnId) flushTurn(turnId);
  switch (e.kind) {
    case "ready":
      void invoke("provider_apply_auth_settings").catch((err) => console.warn("provider auth replay failed", err));
      lastVisible = undefined;
      reportVisibleChats();
      return;
    case "provider_session_resolved": {
      const chatId = chatIdOf(e);
      if (chatId && ownsChat(chatId)) updateChat(chatId, (c) => ({ ...c, providerSessionId: String(e.providerSessionId) }));
      return;
    }
    case "claude_fast_mode_unavailable": {
      const chatId = chatIdOf(e);
      if (!chatId || !ownsChat(chatId)) return;
      updateComposer(chatId, { fastMode: false });
      notify("warning", "Fast mode turned off", String(e.message ?? "No extra usage credits are left, so Claude ran this turn at standard speed."), `claude-fast-mode-unavailable-${chatId}`);
      return;
    }
    case "user_input_request":
    case "permission_request":
    case "elicitation_request":
      handleRequest(e);
      return;
    case "prompt_dismissed": {
      const chatId = chatIdOf(e);
      if (!chatId) return;
      if (e.permissionId) dismissPendingPermission(chatId, String(e.permissionId));
      if (e.userInputId && turnId) dismissPendingInput(turnId, String(e.userInputId));
      if (e.elicitationId) dismissPendingElicitation(chatId, String(e.elicitationId));
      return;
    }
    case "plan_captured":
      if (turnId) updateTurn(turnId, (t) => ({ ...t, plan: { plan: String(e.plan ?? ""), planFilePath: e.planFilePath as string | undefined, inline: e.inline === true || undefined } }));
      return;
    case "tool_result":
      if (turnId) mergeToolResult(turnId, String(e.tool_use_id), e.content, e.is_error === true);
      return;
    case "tool_results_retracted":
      if (turnId) removeToolResults(turnId, (e.tool_use_ids as string[]) ?? []);
      return;
    case "retry_status":
      if (turnId) updateTurn(turnId, (t) => (t.status === "streaming" ? { ...t, retryStatus: String(e.message ?? "") } : t));
      return;
    case "background_task":
      if (turnId)
        updateTurn(turnId, (t) => {
          const tasks = { ...(t.backgroundTasks ?? {}) };
          if (e.status === "settled") delete tasks[String(e.taskId)];
          else tasks[String(e.taskId)] = { description: e.description as string | undefined };
          return { ...t, backgroundTasks: tasks };
        });
      return;
    case "context_tokens": {
      const chatId = chatIdOf(e);
      if (chatId) {
        updateChat(chatId, (c) => ({ ...c, contextTokens: Number(e.tokens) }));
        const max = Number(e.maxTokens);
        void invoke("chat_set_context_usage", { chatId, tokens: Number(e.tokens), percent: max > 0 ? (100 * Number(e.tokens)) / max : null }).catch(() => {});
      }
      return;
    }
    case "cost_usage":
      if (turnId) updateTurn(turnId, (t) => ({ ...t, costUsage: e.data as Record<string, unknown> }));
      return;
    case "post_turn_diff":
      if (turnId) updateTurn(turnId, (t) => ({ ...t, postDiff: e.files as unknown[] }));
      return;
    case "compaction_started": {
      const chatId = chatIdOf(e);
      if (chatId) updateChat(chatId, (c) => ({ ...c, compactionStatus: { state: "compacting", startedAt: Date.now() } }));
      return;
    }
    case "compaction_complete": {
      const chatId = chatIdOf(e);
      if (chatId) updateChat(chatId, (c) => ({ ...c, compactionStatus: { state: "complete", completedAt: Date.now() }, contextTokens: Number(e.postTokens ?? 0) }));
      return;
    }
    case "sandbox_restart":
      if (turnId)
        updateTurn(turnId, (t) => ({
          ...t,
          parts: [
            ...t.parts,
            { type: "system_notice", id: `sandbox-restart-${t.parts.length}-${Date.now()}`, severity: "warning", label: "Sandbox restarted", body: "Tool state may have been reset. Re-running a tool will rebuild it." },
          ],
        }));
      return;
    case "session_runtime_status":
      onRuntimeStatus(e);
      return;
    case "steered":
      if (turnId) steerResult(turnId, String(e.steerId), e.accepted === true);
      return;
    case "error":
      if (turnId) onError(e);
      return;
    case "turn_end":
      if (turnId) onTurnEnd(e);
      return;
    case "sidecar_down":
      onSidecarDown(e);
      return;
    case "title_generated": {
      const chatId = chatIdOf(e);
      if (!chatId) return;
      const title = typeof e.title === "string" ? e.title.trim() : "";
      if (typeof e.requestId === "string") {
        set((st) => {
          const pendingTitleGen = { ...st.pendingTitleGen };
          delete pendingTitleGen[chatId];
          return { pendingTitleGen };
        });
        void invoke("chat_title_complete", {
          chatId,
          requestId: e.requestId,
          title,
          fallbackTitle: e.fallbackTitle === true,
          retryAfterMs: typeof e.retryAfterMs === "number" ? e.retryAfterMs : null,
        }).catch((err) => console.warn("[title-recovery] complete failed", err));
      }
      if (title && (ownsChat(chatId) || get().pendingTitleGen[chatId])) updateChat(chatId, (c) => ({ ...c, title }));
      if (title) set((st) => ({ chatList: st.chatList.map((c) => (c.id === chatId ? { ...c, title } : c)) }));
      return;
    }
    case "session_meta": {
      const chatId = chatIdOf(e);
      const chat = chatId ? get().chats[chatId] : undefined;
      if (chat && (e.provider === undefined || e.provider === chat.agentType)) sessionMeta.set(chat.id, { slashCommands: e.slashCommands as never, skills: e.skills as never, agents: e.agents as never });
      return;
    }
    case "background_resume_settled": {
      const chatId = chatIdOf(e);
      if (!chatId) return;
      updateChat(chatId, (c) => ({ ...c, turns: c.turns.map((t) => (t.awaitingBackgroundResume ? { ...t, awaitingBackgroundResume: undefined, backgroundTasks: undefined } : t)) }));
      const last = get().chats[chatId]?.turns.at(-1);
      if (last && !get().chats[chatId].pending && !isScheduledTurn(last.id)) {
        markUnread(chatId);
        if (!inView(chatId)) alertChat(chatId, null, summary(turnText(last)) || "Response ready");
      }
      if (last) void settleTurn(last.id, e.failed === true ? "error" : e.stopped === true ? "cancelled" : "success", e.failed === true ? "background task failed" : undefined);
      return;
    }
    case "remote_control_state": {
      const chatId = chatIdOf(e);
      if (!chatId) return;
      const chat = get().chats[chatId];
      if (chat?.agentType === "codex" || e.status === "disconnected") {
        remoteControl.delete(chatId);
        return;
      }
      remoteControl.set(chatId, { ...e, detail: friendlyRemoteDetail(String(e.detail ?? "")) });
      return;
    }
  }
}

function onRuntimeStatus(e: Event): void {
  const chatId = String(e.chatSessionId ?? "");
  const turnId = String(e.requestedTurnId ?? "");
  if (e.activelyWorking !== true) flushTurn(turnId);
  const chat = get().chats[chatId];
  if (!chat || !ownsChat(chatId) || e.activelyWorking === true || chat.runStatus === "cancelling") return;
  const turn = chat.turns.find((t) => t.id === turnId);
  const lost =
    chat.pending && chat.currentTurnId === turnId && !dispatchInFlight(turnId) && (!turn || Date.now() - turn.createdAt >= 90_000);
  if (lost && reconcileInterruptedTurn(turnId)) pauseQueue(chatId);
}

export const remoteControl = new Map<string, Record<string, unknown>>();

export function friendlyRemoteDetail(detail: string): string {
  const text = detail.trim();
  if (/\b(see|check)\s+(the\s+)?(debug\s+)?logs?\b|\bdebug log\b/i.test(text)) {
    return /session creation failed/i.test(text)
      ? "Claude could not create the remote session. Try again in a moment."
      : "Could not connect this chat to Claude Remote Control. Try again in a moment.";
  }
  return text;
}

// ---- titles the core still owes -----------------------------------------------------------------

let titleTimer: ReturnType<typeof setTimeout> | undefined;
let titlePassRunning = false;
let titlePassAgain = false;

async function titlePass(): Promise<void> {
  if (titlePassRunning) {
    titlePassAgain = true;
    return;
  }
  titlePassRunning = true;
  let wait = 30_000;
  try {
    const pending = (await invoke<{ chatId: string; nextAttemptAt: number }[]>("chat_title_pending")) ?? [];
    for (const entry of pending) {
      const until = entry.nextAttemptAt - Date.now();
      if (until > 0) {
        wait = Math.min(wait, until);
        continue;
      }
      const request = await invoke<Record<string, unknown> | null>("chat_title_claim", { chatId: entry.chatId }).catch(() => null);
      if (!request) continue;
      set((st) => ({ pendingTitleGen: { ...st.pendingTitleGen, [entry.chatId]: true } }));
      const workspace = get().workspaces.find((w) => w.id === request.workspaceId);
      try {
        await generateTitle(
          { chatId: request.chatId, workspaceId: request.workspaceId, userMessage: request.userMessage, provider: request.provider, requestId: request.requestId },
          (request.projectId as string | undefined) ?? workspace?.projectId,
        );
      } catch (error) {
        console.warn("[title-recovery] generate_title failed", error);
        await invoke("chat_title_complete", { chatId: entry.chatId, requestId: request.requestId, title: "", fallbackTitle: false, retryAfterMs: null }).catch(() => {});
        titlePassAgain = true;
      }
    }
  } catch (error) {
    console.warn("[title-recovery] pass failed", error);
  } finally {
    titlePassRunning = false;
    const next = titlePassAgain ? 0 : Math.max(50, wait);
    titlePassAgain = false;
    titleTimer = setTimeout(() => void titlePass(), next);
  }
}

// ---- closing ------------------------------------------------------------------------------------

// Saves what is still only in this window before it or the application closes; the number of
// partial turns saved, or 0 when the flush did not finish within 750 ms.
export async function flushForClose(): Promise<number> {
  flushAll();
  const work = (async () => {
    let n = 0;
    for (const chat of Object.values(get().chats)) {
      const turn = chat.pending ? chat.turns.find((t) => t.id === chat.currentTurnId) : undefined;
      if (turn && (turn.parts.length || Object.keys(turn.toolResults).length)) {
        await savePartial(chat.id, turn).catch(() => {});
        n++;
      }
      await drainChatWrites(chat.id);
    }
    return n;
  })();
  try {
    return await Promise.race([work, new Promise<number>((r) => setTimeout(() => r(0), 750))]);
  } catch (error) {
    console.warn("[shell] partial stream flush failed during close", error);
    return 0;
  }
}

// ---- visible chats and keep-awake ------------------------------------------------------------

let lastVisible: string | undefined;

export function visibleChats(): string[] {
  const s = get();
  if (typeof document !== "undefined" && document.hidden) return [];
  if (s.detachedChatId) return [s.detachedChatId];
  return s.sessionId ? [s.sessionId] : [];
}

function reportVisibleChats(): void {
  const list = visibleChats();
  const key = list.join("\0");
  if (key === lastVisible) return;
  lastVisible = key;
  void invoke("set_visible_chats", { windowLabel: get().windowLabel, chatSessionIds: list }).catch(() => {
    lastVisible = undefined;
  });
}

let keepAwake = false;
let keepAwakeRelease: ReturnType<typeof setTimeout> | undefined;

function updateKeepAwake(): void {
  const s = get();
  const working = Object.entries(s.turnOwners).some(([turnId, chatId]) => {
    const chat = s.chats[chatId];
    const turn = chat?.turns.find((t) => t.id === turnId);
    return turn && !turn.pendingInput && !chat.pendingPermissions.some((p) => p.turnId === turnId) && !chat.pendingElicitations.some((p) => p.turnId === turnId);
  });
  const claim = `streaming:${s.windowLabel}`;
  if (working) {
    if (keepAwakeRelease) clearTimeout(keepAwakeRelease);
    keepAwakeRelease = undefined;
    if (!keepAwake) {
      keepAwake = true;
      void invoke("keep_awake_set", { claim, active: true }).catch(() => {});
    }
  } else if (keepAwake && !keepAwakeRelease) {
    keepAwakeRelease = setTimeout(() => {
      keepAwake = false;
      keepAwakeRelease = undefined;
      void invoke("keep_awake_set", { claim, active: false }).catch(() => {});
    }, 30_000);
  }
}

// Starts the hub of this window; returns the function that stops it.
export function startEventHub(): () => void {
  const stops: (() => void)[] = [];
  stops.push(listen("sidecar:event", (payload) => handleSidecarEvent(payload as Event)));
  stops.push(
    listen("setup:event", (payload) => {
      const e = payload as Event;
      const ws = String(e.workspaceId ?? "");
      set((s) => ({
        workspaces: s.workspaces.map((w) => {
          if (w.id !== ws || w.state === "archived") return w;
          if (e.kind === "started") return { ...w, state: "setting_up" };
          if ((e.kind === "exited" || e.kind === "skipped") && (w.state === "setting_up" || w.state === "initializing")) return { ...w, state: "ready" };
          return w;
        }),
      }));
      const chatId = typeof e.chatId === "string" ? e.chatId : undefined;
      if (chatId && get().chats[chatId] && get().chats[chatId].turns.length === 0) {
        if (e.kind === "started") updateChat(chatId, (c) => ({ ...c, setupStatus: { state: "running", runId: e.runId, command: e.command, output: "", startedAt: Date.now() } }));
        if (e.kind === "exited") updateChat(chatId, (c) => ({ ...c, setupStatus: { ...c.setupStatus, state: e.status, exitCode: e.exitCode, endedAt: Date.now() } }));
        if (e.kind === "skipped") updateChat(chatId, (c) => ({ ...c, setupStatus: null }));
      }
    }),
  );
  if (!get().detachedChatId)
    stops.push(
      listen("workspaces:changed", () => {
        void refreshWorkspaces();
      }),
    );
  stops.push(storeSubscribe());
  const poll = setInterval(() => {
    for (const chat of Object.values(get().chats)) {
      if (!ownsChat(chat.id) || !chat.pending || !chat.currentTurnId) continue;
      void call("session_runtime_status", { chatSessionId: chat.id, provider: chat.agentType ?? "claude", requestedTurnId: chat.currentTurnId }).catch(() => {});
    }
  }, 60_000);
  const partials = setInterval(() => {
    for (const chat of Object.values(get().chats)) {
      const turn = chat.pending ? chat.turns.find((t) => t.id === chat.currentTurnId) : undefined;
      if (turn && (turn.parts.length || Object.keys(turn.toolResults).length))
        void savePartial(chat.id, turn).catch(() => {});
    }
  }, 2_000);
  stops.push(
    listen("notification-mute:changed", async (payload) => {
      const { scope, id } = (payload ?? {}) as { scope?: string; id?: string };
      if (!scope || !id) return;
      const key = `notification_mute:${scope}:${id}`;
      try {
        const text = await invoke<string | null>("settings_get", { key });
        set((st) => ({ settings: { ...st.settings, [key]: text != null && JSON.parse(text) === true } }));
      } catch (error) {
        console.warn("[notifications] failed to refresh mute", error);
      }
    }),
  );
  stops.push(
    listen("app:close-flush-request", async () => {
      const n = await flushForClose();
      if (n > 0) console.info(`[shell] flushed ${n} partial stream(s) on close (core)`);
      await emitToCore("app:close-flushed", { windowLabel: get().windowLabel }).catch((e) => console.warn("[shell] failed to emit close-flushed ack", e));
    }),
  );
  const onOffline = () => set({ offlineSince: Date.now() });
  const onOnline = () => {
    const since = get().offlineSince;
    set({ offlineSince: null });
    if (since == null) return;
    setTimeout(() => {
      let n = 0;
      for (const chat of Object.values(get().chats)) {
        const last = chat.turns.at(-1);
        if (!ownsChat(chat.id) || chat.pending || last?.status !== "error" || (last.endedAt ?? 0) < since - 60_000) continue;
        reconnects.delete(chat.id);
        if (scheduleReconnect(chat.id, last.id)) n++;
      }
      if (n) notify("info", `Back online - reconnecting ${n} chat${n === 1 ? "" : "s"}.`);
    }, 2_500);
  };
  window.addEventListener("offline", onOffline);
  window.addEventListener("online", onOnline);
  stops.push(() => {
    window.removeEventListener("offline", onOffline);
    window.removeEventListener("online", onOnline);
  });
  titleTimer = setTimeout(() => void titlePass(), 0);
  stops.push(() => clearTimeout(titleTimer));
  reportVisibleChats();
  return () => {
    for (const stop of stops) stop();
    clearInterval(poll);
    clearInterval(partials);
    flushAll();
    void invoke("set_visible_chats", { windowLabel: get().windowLabel, chatSessionIds: [] }).catch(() => {});
  };
}

function storeSubscribe(): () => void {
  const onVisibility = () => reportVisibleChats();
  if (typeof document !== "undefined") document.addEventListener("visibilitychange", onVisibility);
  const unsub = chatStore.subscribe(() => {
    reportVisibleChats();
    updateKeepAwake();
  });
  return () => {
    if (typeof document !== "undefined") document.removeEventListener("visibilitychange", onVisibility);
    unsub();
  };
}
