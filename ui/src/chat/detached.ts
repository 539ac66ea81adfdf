// Detached chat windows: popping a chat out, the detached window adopting its live turn, the
// state mirror it sends back, and the main window taking a chat back when its window closes.
import { call } from "../bridge/commands";
import { emitAll, emitTo, insideShell, invoke, listen } from "../bridge/transport";
import { flushForClose, settle } from "./eventHub";
import { drainChatWrites } from "./persist";
import { dispatchQueuedFor } from "./send";
import { chatStore, composerOf, get, ownsChat, set, updateChat, updateComposer } from "./store";
import type { PendingElicitation, PendingPermission, Turn } from "./types";
import { loadChatTurns, openChat, refreshChatList, refreshWorkspaces } from "./workspaces";

export type DetachedStatus = "idle" | "running" | "asking_question" | "permission_request" | "elicitation_request" | "error";

export interface DetachedState {
  chatId: string;
  instanceId: string;
  sequence: number;
  status: DetachedStatus;
  title: string;
  turnId: string | null;
  workingSince: number | null;
}

const STATUSES: DetachedStatus[] = ["idle", "running", "asking_question", "permission_request", "elicitation_request", "error"];
const states = new Map<string, DetachedState>();
const retired: string[] = [];

// The newest state record per chat, by instance and sequence.
export function receiveState(record: DetachedState): boolean {
  if (!STATUSES.includes(record.status)) {
    console.warn("[detached-chat] ignored unknown status", record.status);
    return false;
  }
  const stored = states.get(record.chatId);
  if (retired.includes(record.instanceId) && stored?.instanceId !== record.instanceId) return false;
  if (stored && stored.instanceId === record.instanceId && record.sequence <= stored.sequence) return false;
  states.set(record.chatId, record);
  return true;
}

// Takes a chat back whose window closed while its turn was running: the turn's further events
// land here from now on.
async function takeBack(chatId: string): Promise<void> {
  const last = states.get(chatId);
  // A chat handed back with its live turn is already running here.
  if (Object.values(get().turnOwners).includes(chatId)) {
    states.delete(chatId);
    if (last) retired.push(last.instanceId);
    await Promise.all([refreshWorkspaces(), refreshChatList()]);
    return;
  }
  if (last) {
    retired.push(last.instanceId);
    if (retired.length > 512) retired.shift();
  }
  states.delete(chatId);
  await Promise.all([refreshWorkspaces(), refreshChatList()]);
  const turns = await loadChatTurns(chatId, { forceDisk: true });
  const live = last?.status === "running" || last?.status === "asking_question" || last?.status === "permission_request" ? last.turnId : null;
  updateChat(chatId, (c) => ({
    ...c,
    turns: turns.map((t) => (t.id === live ? { ...t, status: "streaming", interrupted: undefined, errorMessage: undefined } : t)),
    loaded: true,
    pending: !!live,
    currentTurnId: live,
    runStatus: live ? "working" : "idle",
  }));
  if (live) {
    set((s) => ({ turnOwners: { ...s.turnOwners, [live]: chatId } }));
    const chat = get().chats[chatId];
    void call("session_runtime_status", { chatSessionId: chatId, provider: chat?.agentType ?? "claude", requestedTurnId: live }).catch(() => {});
  } else void dispatchQueuedFor(chatId);
}

export async function applyDetachedList(ids: string[]): Promise<void> {
  const before = get().detachedChatIds;
  set({ detachedChatIds: ids });
  for (const chatId of before.filter((id) => !ids.includes(id))) {
    if (get().chats[chatId]) await takeBack(chatId);
  }
}

// Main window: follows the list of detached chats.
export async function syncDetachedChatIds(): Promise<void> {
  listen("detached-windows:changed", (payload) => {
    if (Array.isArray(payload)) void applyDetachedList(payload.map(String));
  });
  listen("detached-chat:state", (payload) => {
    if (payload && typeof payload === "object") receiveState(payload as DetachedState);
  });
  listen("chat-detach:returning", (payload) => void receiveHandBack(payload as HandBack));
  listen("chat-detach:authority-request", (payload) => {
    const { requestId, chatId } = (payload ?? {}) as { requestId?: string; chatId?: string };
    if (!requestId || !chatId) return;
    const mainOwnsLiveTurn = Object.values(get().turnOwners).includes(chatId);
    void emitTo(`chat:${chatId}`, "chat-detach:authority-response", { requestId, chatId, mainOwnsLiveTurn }).catch(() => {});
  });
  listen("chat-detach:adopted", (payload) => {
    const chatId = (payload as { chatId?: string })?.chatId;
    if (!chatId) return;
    set((s) => {
      const turnOwners = { ...s.turnOwners };
      for (const [turn, chat] of Object.entries(turnOwners)) if (chat === chatId) delete turnOwners[turn];
      return { turnOwners };
    });
    // The detached window saves the turn from now on; this copy only waits for the chat to return.
    updateChat(chatId, (c) => ({ ...c, pending: false, currentTurnId: null, runStatus: "idle" }));
  });
  for (let attempt = 0; attempt < 6; attempt++) {
    try {
      const ids = await invoke<string[]>("list_detached_chat_windows");
      set({ detachedChatIds: (ids ?? []).map(String) });
      return;
    } catch {
      await new Promise((r) => setTimeout(r, Math.min(5_000, 250 * 2 ** attempt)));
    }
  }
}

// Main window: moves a chat into a window of its own.
export async function popOut(chatId: string): Promise<void> {
  const chat = get().chats[chatId];
  if (!chat) return;
  try {
    if (chat.pending && chat.currentTurnId) localStorage.setItem(`klavora-detach-live-turn:${chatId}`, chat.currentTurnId);
    const cards = { pendingPermissions: chat.pendingPermissions, pendingElicitations: chat.pendingElicitations };
    if (cards.pendingPermissions.length || cards.pendingElicitations.length)
      localStorage.setItem(`klavora-detach-cards:${chatId}`, JSON.stringify(cards));
  } catch {
    // the detached window then starts without the hand-over
  }
  set((s) => ({ detachedChatIds: [...new Set([...s.detachedChatIds, chatId])] }));
  await invoke("open_chat_window", { chatId, title: chat.title || null });
}

function take(key: string): string | null {
  try {
    const value = localStorage.getItem(key);
    localStorage.removeItem(key);
    return value;
  } catch {
    return null;
  }
}

// Detached window: opens its chat, adopts the live turn and mirrors its state to the main window.
export async function startDetachedWindow(chatId: string): Promise<void> {
  await openChat(chatId);
  const chat = get().chats[chatId];
  if (!chat) {
    void invoke("close_chat_window", { chatId }).catch(() => {});
    return;
  }
  const live = take(`klavora-detach-live-turn:${chatId}`);
  const cards = take(`klavora-detach-cards:${chatId}`);
  if (live && chat.turns.some((t) => t.id === live)) {
    updateChat(chatId, (c) => ({
      ...c,
      turns: c.turns.map((t) => (t.id === live ? { ...t, status: "streaming", interrupted: undefined, errorMessage: undefined } : t)),
      pending: true,
      currentTurnId: live,
      runStatus: "working",
    }));
    set((s) => ({ turnOwners: { ...s.turnOwners, [live]: chatId } }));
  }
  if (cards) {
    try {
      const parsed = JSON.parse(cards);
      updateChat(chatId, (c) => ({
        ...c,
        pendingPermissions: parsed.pendingPermissions ?? [],
        pendingElicitations: parsed.pendingElicitations ?? [],
      }));
    } catch {
      // no cards
    }
  }
  settle();
  void emitAll("chat-detach:adopted", { chatId }).catch(() => {});
  mirrorState(chatId);
  followCloseRequests(chatId);
}

function mirrorState(chatId: string): void {
  const instanceId = crypto.randomUUID();
  let sequence = 0;
  let last = "";
  const send = () => {
    const chat = get().chats[chatId];
    if (!chat) return;
    const turn = chat.turns.find((t) => t.id === chat.currentTurnId);
    const status: DetachedStatus = chat.pendingPermissions.length
      ? "permission_request"
      : chat.pendingElicitations.length
        ? "elicitation_request"
        : turn?.pendingInput
          ? "asking_question"
          : chat.pending
            ? "running"
            : "idle";
    const key = [status, chat.title, chat.currentTurnId].join("\0");
    if (key === last) return;
    last = key;
    const record: DetachedState = {
      chatId,
      instanceId,
      sequence: ++sequence,
      status,
      title: chat.title,
      turnId: chat.currentTurnId,
      workingSince: turn?.createdAt ?? null,
    };
    void emitAll("detached-chat:state", record).catch(() => {});
    if (chat.title) void invoke("set_chat_window_title", { chatId, title: chat.title }).catch(() => {});
  };
  chatStore.subscribe(send);
  send();
}

export function isDetachedHere(chatId: string): boolean {
  return !ownsChat(chatId);
}

// ---- handing a chat back when its window closes ------------------------------------------------

export interface HandBack {
  handoffId: string;
  chatId: string;
  turnId: string;
  liveTurn?: Turn;
  pendingPermissions?: PendingPermission[];
  pendingElicitations?: PendingElicitation[];
  topologyOnly?: boolean;
  composerModelId?: string;
  composerEffort?: string;
}

// Main window: takes over the chat's live turn (or just the chat) and confirms.
export async function receiveHandBack(h: HandBack): Promise<void> {
  if (get().detachedChatId || !h?.chatId || !h.handoffId) return;
  if (h.composerModelId && !get().composers[h.chatId]) updateComposer(h.chatId, { modelId: h.composerModelId, effort: h.composerEffort ?? composerOf(h.chatId).effort });
  if (!h.topologyOnly && h.liveTurn && h.turnId) {
    const turns = await loadChatTurns(h.chatId, { forceDisk: true });
    const live: Turn = { ...h.liveTurn, status: "streaming" };
    updateChat(h.chatId, (c) => ({
      ...c,
      turns: [...turns.filter((t) => t.id !== live.id), live].sort((a, b) => a.createdAt - b.createdAt),
      loaded: true,
      pending: true,
      currentTurnId: live.id,
      runStatus: "working",
      pendingPermissions: h.pendingPermissions ?? [],
      pendingElicitations: h.pendingElicitations ?? [],
    }));
    set((s) => ({ turnOwners: { ...s.turnOwners, [live.id]: h.chatId } }));
  }
  await emitTo(`chat:${h.chatId}`, "chat-detach:returned", { chatId: h.chatId, handoffId: h.handoffId }).catch(() => {});
}

function waitForWindowEvent(event: string, match: (p: Record<string, unknown>) => boolean, ms: number): Promise<boolean> {
  return new Promise((resolve) => {
    const stop = listen(event, (p) => {
      if (p && typeof p === "object" && match(p as Record<string, unknown>)) {
        stop();
        clearTimeout(timer);
        resolve(true);
      }
    });
    const timer = setTimeout(() => {
      stop();
      resolve(false);
    }, ms);
  });
}

let closing = false;

// Detached window: hands its chat, with the live turn when one runs, back to the main window and
// closes only once the main window confirmed; otherwise the window stays open.
export async function handBackAndClose(chatId: string): Promise<boolean> {
  if (closing) return false;
  closing = true;
  const cancel = async (reason: string) => {
    console.warn(`[detached-chat] ${reason}; close cancelled`);
    closing = false;
    await invoke("plugin:event|emit", { event: "window:close-cancelled", payload: { chatId } }).catch(() => {});
    return false;
  };
  try {
    await flushForClose();
    const drained = await Promise.race([drainChatWrites(chatId).then(() => true), new Promise<boolean>((r) => setTimeout(() => r(false), 4_000))]);
    if (!drained) return await cancel("turn durability unconfirmed");
    const chat = get().chats[chatId];
    const liveTurnId = Object.entries(get().turnOwners).find(([, c]) => c === chatId)?.[0];
    const live = chat?.turns.find((t) => t.id === liveTurnId);
    const handoffId = `${Date.now()}-${Math.random().toString(36).slice(2, 10)}`;
    const composer = composerOf(chatId);
    const record: HandBack = live
      ? { handoffId, chatId, turnId: live.id, liveTurn: live, pendingPermissions: chat.pendingPermissions, pendingElicitations: chat.pendingElicitations }
      : { handoffId, chatId, turnId: "", topologyOnly: true, composerModelId: composer.modelId, composerEffort: composer.effort };
    const confirmed = waitForWindowEvent("chat-detach:returned", (p) => p.chatId === chatId && p.handoffId === handoffId, 10_000);
    await emitTo("main", "chat-detach:returning", record);
    if (!(await confirmed)) return await cancel(live ? "main did not confirm live-turn handoff" : "main did not confirm idle topology handoff");
    if (live) set((s) => {
      const turnOwners = { ...s.turnOwners };
      delete turnOwners[live.id];
      return { turnOwners };
    });
    if (insideShell()) await invoke("plugin:window|destroy");
    return true;
  } catch (error) {
    return await cancel(String((error as Error).message ?? error));
  }
}

export function followCloseRequests(chatId: string): void {
  listen("window:close-requested", () => void handBackAndClose(chatId));
  if (insideShell()) void invoke("plugin:event|listen", { event: "window:close-requested" }).catch(() => {});
}
