// The center panel of a workspace: its tab layout (chats and files in side-by-side groups), the
// open files with their view state, and where both are kept across reloads.
import { allTabs, closeTab, emptyLayout, groups, MAX_TABS, openTab, readStored, reconcile, replaceTab, setPinned, split, STORAGE_KEY, tabKey, type Layout, type Tab } from "./layout";
import { invoke } from "../bridge/transport";
import { get, notify, set } from "./store";
import { chatsOfWorkspace } from "./workspaces";

export interface FileView {
  mode: "preview" | "edit";
  line?: number;
  column?: number;
  revealRequest?: number;
}

export interface FileTabsState {
  open: Record<string, string[]>;
  active: Record<string, string | null>;
  transient: Record<string, string | null>;
  views: Record<string, Record<string, FileView>>;
}

export const FILE_KEYS = {
  open: "klavora-open-file-tabs",
  active: "klavora-active-file-path-by-workspace",
  transient: "klavora-transient-file-tab-by-workspace",
} as const;

let files: FileTabsState = { open: {}, active: {}, transient: {}, views: {} };
// Chats whose tabs were closed: they stay in the database and come back from history.
let closedChats: Record<string, true> = {};
const CLOSED_KEY = "klavora-closed-chat-tabs";
export const MAX_OPEN_CHATS = 10;
const timers = new Map<string, ReturnType<typeof setTimeout>>();

function readJson(key: string): Record<string, unknown> {
  try {
    const v = JSON.parse(localStorage.getItem(key) ?? "{}");
    return v && typeof v === "object" && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}

// Detached chat windows read the layout but never store it.
function writes(): boolean {
  return !get().detachedChatId;
}

function delayedWrite(key: string, value: () => unknown): void {
  if (!writes()) return;
  const pending = timers.get(key);
  if (pending) clearTimeout(pending);
  timers.set(
    key,
    setTimeout(() => {
      timers.delete(key);
      try {
        localStorage.setItem(key, JSON.stringify(value()));
      } catch {
        // storage is best effort
      }
    }, 250),
  );
}

export function flushTabState(): void {
  for (const key of [...timers.keys()]) {
    clearTimeout(timers.get(key));
    timers.delete(key);
  }
  if (!writes()) return;
  try {
    localStorage.setItem(FILE_KEYS.open, JSON.stringify(files.open));
    localStorage.setItem(FILE_KEYS.active, JSON.stringify(files.active));
    localStorage.setItem(FILE_KEYS.transient, JSON.stringify(files.transient));
    localStorage.setItem(STORAGE_KEY, JSON.stringify(get().layouts));
  } catch {
    // best effort
  }
}

export function loadTabState(): void {
  const layouts: Record<string, Layout> = {};
  for (const [workspaceId, raw] of Object.entries(readJson(STORAGE_KEY))) {
    const layout = readStored(raw);
    if (layout) layouts[workspaceId] = layout;
  }
  const open: Record<string, string[]> = {};
  for (const [k, v] of Object.entries(readJson(FILE_KEYS.open))) if (Array.isArray(v)) open[k] = v.filter((p): p is string => typeof p === "string");
  const pick = (key: string) => Object.fromEntries(Object.entries(readJson(key)).filter(([, v]) => typeof v === "string")) as Record<string, string>;
  files = { open, active: pick(FILE_KEYS.active), transient: pick(FILE_KEYS.transient), views: {} };
  closedChats = Object.fromEntries(Object.entries(readJson(CLOSED_KEY)).filter(([, v]) => v === true)) as Record<string, true>;
  set({ layouts });
}

export function fileTabs(): FileTabsState {
  return files;
}

function storeFiles(next: FileTabsState): void {
  files = next;
  delayedWrite(FILE_KEYS.open, () => files.open);
  delayedWrite(FILE_KEYS.active, () => files.active);
  delayedWrite(FILE_KEYS.transient, () => files.transient);
  set({ flagsVersion: get().flagsVersion + 1 });
}

export function layoutOf(workspaceId: string): Layout {
  return get().layouts[workspaceId] ?? emptyLayout();
}

export function setLayout(workspaceId: string, layout: Layout): void {
  if (JSON.stringify(get().layouts[workspaceId]) === JSON.stringify(layout)) return;
  set((s) => ({ layouts: { ...s.layouts, [workspaceId]: layout } }));
  delayedWrite(STORAGE_KEY, () => get().layouts);
}

export function isChatClosed(chatId: string): boolean {
  return closedChats[chatId] === true;
}

export function openChatsOf(workspaceId: string) {
  return chatsOfWorkspace(workspaceId).filter((c) => !closedChats[c.id]);
}

export function closedChatsOf(workspaceId: string) {
  return chatsOfWorkspace(workspaceId).filter((c) => closedChats[c.id]);
}

function storeClosed(next: Record<string, true>): void {
  closedChats = next;
  delayedWrite(CLOSED_KEY, () => closedChats);
  set({ flagsVersion: get().flagsVersion + 1 });
}

// Moves a chat's tab to history; its agent session is closed.
export function closeChatTab(chatId: string): void {
  storeClosed({ ...closedChats, [chatId]: true });
  void invoke("close_chat", { sessionId: chatId, forgetRemoteMapping: false }).catch(() => {});
}

// Brings a chat back from history, and keeps the workspace within its limit of open chats.
export function reopenChat(chatId: string): void {
  if (closedChats[chatId]) {
    const next = { ...closedChats };
    delete next[chatId];
    storeClosed(next);
  }
  const workspaceId = get().chats[chatId]?.workspaceId ?? get().chatList.find((c) => c.id === chatId)?.workspaceId;
  if (workspaceId) capOpenChats(workspaceId, chatId);
}

// With more than ten open chats, the oldest that nothing holds open go to history.
export function capOpenChats(workspaceId: string, keep: string): void {
  const s = get();
  const open = openChatsOf(workspaceId);
  if (open.length <= MAX_OPEN_CHATS) return;
  const layout = s.layouts[workspaceId];
  const pinned = new Set(layout ? allTabs(layout).filter((t) => t.kind === "chat" && t.pinned).map((t) => (t as { id: string }).id) : []);
  const activeTabs = new Set(layout ? groups(layout.root).map((g) => g.activeTabKey) : []);
  const time = (c: { updatedAt?: string | number }) => (typeof c.updatedAt === "number" ? c.updatedAt : Date.parse(String(c.updatedAt ?? "")) || 0);
  const eligible = open
    .filter((c) => {
      const chat = s.chats[c.id];
      const hasContent = (chat?.turns.length ?? 0) > 0 || !!c.lastUserMessage || !!s.composers[c.id]?.draft || (c.messageCount ?? 0) > 0;
      return (
        c.id !== keep &&
        c.id !== s.sessionId &&
        !pinned.has(c.id) &&
        !activeTabs.has(`chat:${c.id}`) &&
        !s.detachedChatIds.includes(c.id) &&
        !chat?.pending &&
        !chat?.turns.some((t) => t.awaitingBackgroundResume) &&
        hasContent
      );
    })
    .sort((a, b) => time(a) - time(b) || a.id.localeCompare(b.id));
  for (const c of eligible.slice(0, open.length - MAX_OPEN_CHATS)) closeChatTab(c.id);
}

// The layout brought in line with the workspace's open chats and files.
export function reconcileWorkspace(workspaceId: string, preferredKey?: string): Layout {
  const open: Tab[] = [
    ...openChatsOf(workspaceId).map((c): Tab => ({ kind: "chat", id: c.id })),
    ...(files.open[workspaceId] ?? []).map((path): Tab => ({ kind: "file", path })),
  ];
  const current = get().layouts[workspaceId];
  const pinned = new Set(current ? allTabs(current).filter((t) => t.kind === "chat" && t.pinned).map(tabKey) : []);
  const layout = reconcile(current, open.map((t) => (pinned.has(tabKey(t)) && t.kind === "chat" ? { ...t, pinned: true } : t)), preferredKey);
  setLayout(workspaceId, layout);
  return layout;
}

export function activateTab(workspaceId: string, tab: Tab, groupId?: string): void {
  setLayout(workspaceId, openTab(reconcileWorkspace(workspaceId), tab, groupId));
}

export function closeTabOf(workspaceId: string, key: string): void {
  if (key.startsWith("file:")) closeFile(workspaceId, key.slice(5));
  if (key.startsWith("chat:")) closeChatTab(key.slice(5));
  setLayout(workspaceId, closeTab(layoutOf(workspaceId), key));
}

export function splitTab(workspaceId: string, key: string, side: "left" | "right"): void {
  const layout = layoutOf(workspaceId);
  const holder = groups(layout.root).find((g) => g.tabs.some((t) => tabKey(t) === key));
  if (holder) setLayout(workspaceId, split(layout, key, holder.id, side));
}

export function pinChatTab(workspaceId: string, chatId: string, pinned: boolean): void {
  if (get().detachedChatId) return;
  setLayout(workspaceId, setPinned(layoutOf(workspaceId), chatId, pinned));
}

export interface OpenFileOptions {
  mode?: "preview" | "edit";
  pinned?: boolean;
  line?: number;
  column?: number;
}

// Opens a file as a tab of the workspace; a quick look replaces the previous quick look in place.
export function openFile(workspaceId: string, path: string, options: OpenFileOptions = {}): void {
  if (!path) return;
  const workspace = get().workspaces.find((w) => w.id === workspaceId);
  if (!workspace || workspace.state === "archived" || workspace.state === "initializing") return;
  const open = files.open[workspaceId] ?? [];
  const transient = files.transient[workspaceId] ?? null;
  const isOpen = open.includes(path);
  const quickLook = !isOpen && options.mode !== "edit" && !options.pinned;
  let nextOpen = open;
  let layout = reconcileWorkspace(workspaceId);
  if (!isOpen) {
    if (quickLook && transient && transient !== path && open.includes(transient)) {
      nextOpen = open.map((p) => (p === transient ? path : p));
      layout = replaceTab(layout, `file:${transient}`, { kind: "file", path });
    } else {
      if (allTabs(layout).length >= MAX_TABS) {
        notify("info", "This workspace already has 100 open tabs", "Close a tab before opening another file.");
        return;
      }
      nextOpen = [...open, path];
    }
  }
  const views = { ...(files.views[workspaceId] ?? {}) };
  const before = views[path];
  views[path] = {
    mode: options.mode ?? before?.mode ?? "preview",
    line: options.line ?? before?.line,
    column: options.column ?? before?.column,
    revealRequest: options.line ? (before?.revealRequest ?? 0) + 1 : before?.revealRequest,
  };
  storeFiles({
    open: { ...files.open, [workspaceId]: nextOpen },
    active: { ...files.active, [workspaceId]: path },
    transient: { ...files.transient, [workspaceId]: quickLook ? path : transient === path && (options.mode === "edit" || options.pinned) ? null : transient },
    views: { ...files.views, [workspaceId]: views },
  });
  setLayout(workspaceId, layout);
  activateTab(workspaceId, { kind: "file", path });
}

export function closeFile(workspaceId: string, path: string): void {
  const open = (files.open[workspaceId] ?? []).filter((p) => p !== path);
  const views = { ...(files.views[workspaceId] ?? {}) };
  delete views[path];
  storeFiles({
    open: { ...files.open, [workspaceId]: open },
    active: { ...files.active, [workspaceId]: files.active[workspaceId] === path ? (open[open.length - 1] ?? null) : (files.active[workspaceId] ?? null) },
    transient: { ...files.transient, [workspaceId]: files.transient[workspaceId] === path ? null : (files.transient[workspaceId] ?? null) },
    views: { ...files.views, [workspaceId]: views },
  });
}
