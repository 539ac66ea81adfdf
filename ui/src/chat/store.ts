// The chat store of a window: projects, workspaces, chats with their turns, composers and queues.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import { defaultModelFor, FACTORY_MODEL, fitEffort, modelById } from "./models";
import type { AgentType, Chat, ChatSummary, Composer, Notice, Project, Turn, Workspace } from "./types";
import type { Layout } from "./layout";

export interface ChatState {
  windowLabel: string;
  // The chat of a detached chat window; null in the main window.
  detachedChatId: string | null;
  settled: boolean;
  settings: Record<string, unknown>;
  settingsLoaded: boolean;
  appMode: "klavora" | "code";
  projects: Project[];
  workspaces: Workspace[];
  activeWorkspaceId: string | null;
  chatList: ChatSummary[];
  chats: Record<string, Chat>;
  sessionId: string | null;
  composers: Record<string, Composer>;
  turnOwners: Record<string, string>;
  detachedChatIds: string[];
  unreadChats: Record<string, true>;
  workspaceCwds: Record<string, string>;
  worktreeMeta: Record<string, { status: "preparing" | "ready" | "error"; fileCount?: number; baseRef?: string | null }>;
  notices: Notice[];
  layouts: Record<string, Layout>;
  notificationSound: string;
  desktopNotifications: boolean;
  linkedDirsDialogWorkspaceId: string | null;
  pendingTitleGen: Record<string, boolean>;
  offlineSince: number | null;
  focused: boolean;
  // Bumped whenever the sidebar's flags change (they live in chat/sidebar.ts).
  flagsVersion: number;
}

export function initialState(windowLabel = "main"): ChatState {
  return {
    windowLabel,
    detachedChatId: windowLabel.startsWith("chat:") ? windowLabel.slice(5) : null,
    settled: !windowLabel.startsWith("chat:"),
    settings: {},
    settingsLoaded: false,
    appMode: "code",
    projects: [],
    workspaces: [],
    activeWorkspaceId: null,
    chatList: [],
    chats: {},
    sessionId: null,
    composers: {},
    turnOwners: {},
    detachedChatIds: [],
    unreadChats: {},
    workspaceCwds: {},
    worktreeMeta: {},
    notices: [],
    layouts: {},
    notificationSound: "train",
    desktopNotifications: true,
    linkedDirsDialogWorkspaceId: null,
    pendingTitleGen: {},
    offlineSince: null,
    focused: true,
    flagsVersion: 0,
  };
}

export const chatStore = createStore<ChatState>(() => initialState());

export function useChatStore<T>(selector: (s: ChatState) => T): T {
  return useStore(chatStore, selector);
}

export const get = () => chatStore.getState();
export const set = (partial: Partial<ChatState> | ((s: ChatState) => Partial<ChatState>)) => chatStore.setState(partial);

export function uuid(): string {
  if (typeof crypto !== "undefined" && "randomUUID" in crypto) return crypto.randomUUID();
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

let noticeCounter = 0;
export function notify(kind: Notice["kind"], title: string, text?: string, id?: string): void {
  const notice: Notice = { id: id ?? `notice-${++noticeCounter}`, kind, title, text };
  set((s) => ({ notices: [...s.notices.filter((n) => n.id !== notice.id), notice].slice(-5) }));
  setTimeout(() => dismissNotice(notice.id), kind === "error" ? 10_000 : 6_000);
}

export function dismissNotice(id: string): void {
  set((s) => ({ notices: s.notices.filter((n) => n.id !== id) }));
}

// ---- chats and composers -----------------------------------------------------------------

export function defaultComposer(agentType: AgentType = "claude"): Composer {
  const stored = get().settings.default_model;
  const modelId = typeof stored === "string" && modelById(stored)?.provider === agentType ? stored : defaultModelFor(agentType).id;
  const model = modelById(modelId) ?? modelById(FACTORY_MODEL)!;
  return {
    draft: "",
    attachments: [],
    modelId,
    effort: fitEffort("high", model.efforts),
    agentType,
    planMode: false,
    fastMode: false,
    autoMode: true,
  };
}

export function emptyChat(id: string, workspaceId: string, agentType: AgentType, title = ""): Chat {
  return {
    id,
    title,
    workspaceId,
    agentType,
    turns: [],
    loaded: true,
    pending: false,
    currentTurnId: null,
    runStatus: "idle",
    queuedMessages: [],
    queuePausedAt: null,
    pendingPermissions: [],
    pendingElicitations: [],
    hasRow: false,
  };
}

export function updateChat(chatId: string, fn: (chat: Chat) => Chat): void {
  set((s) => {
    const chat = s.chats[chatId];
    return chat ? { chats: { ...s.chats, [chatId]: fn(chat) } } : {};
  });
}

export function updateComposer(chatId: string, patch: Partial<Composer>): void {
  set((s) => {
    const chat = s.chats[chatId];
    const current = s.composers[chatId] ?? defaultComposer(chat?.agentType);
    return { composers: { ...s.composers, [chatId]: { ...current, ...patch } } };
  });
}

export function composerOf(chatId: string): Composer {
  return get().composers[chatId] ?? defaultComposer(get().chats[chatId]?.agentType);
}

export function chatOfTurn(turnId: string): Chat | undefined {
  const owner = get().turnOwners[turnId];
  if (owner) return get().chats[owner];
  return Object.values(get().chats).find((c) => c.turns.some((t) => t.id === turnId));
}

export function findTurn(turnId: string): { chat: Chat; turn: Turn } | undefined {
  const chat = chatOfTurn(turnId);
  const turn = chat?.turns.find((t) => t.id === turnId);
  return chat && turn ? { chat, turn } : undefined;
}

export function updateTurn(turnId: string, fn: (turn: Turn, chat: Chat) => Turn | null): Turn | undefined {
  const found = findTurn(turnId);
  if (!found) return undefined;
  const next = fn(found.turn, found.chat);
  if (!next || next === found.turn) return undefined;
  updateChat(found.chat.id, (c) => ({ ...c, turns: c.turns.map((t) => (t.id === turnId ? next : t)) }));
  return next;
}

// A window owns a chat when it is that chat's detached window, or the main window while the
// chat is not detached.
export function ownsChat(chatId: string): boolean {
  const s = get();
  if (s.detachedChatId) return s.detachedChatId === chatId;
  return !s.detachedChatIds.includes(chatId);
}

export function runsTurn(turnId: string): boolean {
  return turnId in get().turnOwners;
}

export function workspaceOf(id: string | null | undefined): Workspace | undefined {
  return id ? get().workspaces.find((w) => w.id === id) : undefined;
}

export function projectOf(id: string | null | undefined): Project | undefined {
  return id ? get().projects.find((p) => p.id === id) : undefined;
}

// In view: the window has focus and shows the chat.
export function inView(chatId: string): boolean {
  const s = get();
  if (!s.focused || (typeof document !== "undefined" && document.hidden)) return false;
  if (s.detachedChatId) return s.detachedChatId === chatId;
  return s.sessionId === chatId;
}

export function markUnread(chatId: string): void {
  if (inView(chatId)) return;
  set((s) => ({ unreadChats: { ...s.unreadChats, [chatId]: true } }));
}

export function markRead(chatId: string): void {
  set((s) => {
    if (!s.unreadChats[chatId]) return {};
    const unreadChats = { ...s.unreadChats };
    delete unreadChats[chatId];
    return { unreadChats };
  });
}

export type { Chat, Composer, Turn };

// The agent session's own commands, skills and sub-agents, as the agent reported them per chat.
export const sessionMeta = new Map<
  string,
  { slashCommands?: { name: string; description?: string; argumentHint?: string }[]; skills?: { name: string; description?: string }[]; agents?: unknown }
>();
