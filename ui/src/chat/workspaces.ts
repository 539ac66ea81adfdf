// Projects, workspaces and chats: loading them, creating and preparing workspaces, archiving,
// linked folders, and opening a chat with its transcript.
import { call } from "../bridge/commands";
import { invoke } from "../bridge/transport";
import { pickProjectIcon } from "./projectIcons";
import { capOpenChats, isChatClosed } from "./tabs";
import { restoreStoredQueue } from "./queue";
import { hydrateTurns, type Row } from "./rows";
import {
  composerOf,
  defaultComposer,
  emptyChat,
  get,
  markRead,
  notify,
  projectOf,
  set,
  updateChat,
  uuid,
  workspaceOf,
} from "./store";
import type { AgentType, ChatSummary, Project, Turn, Workspace } from "./types";

export async function loadSettings(): Promise<void> {
  try {
    const rows = await invoke<Record<string, { value: string }>>("settings_list");
    const settings: Record<string, unknown> = {};
    for (const [key, row] of Object.entries(rows ?? {})) {
      try {
        settings[key] = JSON.parse(row.value);
      } catch {
        // a value that does not parse is skipped
      }
    }
    const mode = settings.app_mode === "klavora" ? "klavora" : "code";
    set({ settings, settingsLoaded: true, appMode: mode, desktopNotifications: settings.desktop_notifications !== false });
  } catch (error) {
    console.error("[chat-store] settings load failed", error);
    set({ settingsLoaded: true });
  }
}

export async function saveSetting(key: string, value: unknown): Promise<void> {
  set((s) => ({ settings: { ...s.settings, [key]: value } }));
  try {
    await invoke("settings_set", { key, value: JSON.stringify(value) });
  } catch (error) {
    console.error(`saveSetting(${key}) failed:`, error);
    throw error;
  }
}

export async function refreshProjects(): Promise<void> {
  try {
    set({ projects: (await invoke<Project[]>("project_list")) ?? [] });
  } catch (error) {
    console.error("[chat-store] refreshProjects failed", error);
  }
}

export async function refreshWorkspaces(): Promise<void> {
  try {
    set({ workspaces: (await invoke<Workspace[]>("workspace_list")) ?? [] });
  } catch (error) {
    console.error("[chat-store] refreshWorkspaces failed", error);
  }
}

export async function refreshChatList(): Promise<void> {
  try {
    set({ chatList: (await invoke<ChatSummary[]>("chat_list", {})) ?? [] });
  } catch (error) {
    console.error("[chat-store] refreshChatList failed", error);
  }
}

export function chatsOfWorkspace(workspaceId: string): ChatSummary[] {
  const s = get();
  const listed = s.chatList.filter((c) => c.workspaceId === workspaceId);
  const local = Object.values(s.chats)
    .filter((c) => c.workspaceId === workspaceId && !listed.some((l) => l.id === c.id))
    .map((c): ChatSummary => ({ id: c.id, workspaceId, title: c.title, agentType: c.agentType }));
  return [...listed, ...local];
}

// A new chat in the workspace, made current.
export function newChat(workspaceId: string, agentType: AgentType = "claude", options: { draft?: string } = {}): string {
  const id = uuid();
  set((s) => ({
    chats: { ...s.chats, [id]: emptyChat(id, workspaceId, agentType) },
    composers: { ...s.composers, [id]: { ...defaultComposer(agentType), draft: options.draft ?? "" } },
    sessionId: id,
    activeWorkspaceId: workspaceId,
  }));
  capOpenChats(workspaceId, id);
  return id;
}

export async function loadChatTurns(chatId: string, options: { forceDisk?: boolean; strict?: boolean } = {}): Promise<Turn[]> {
  const chat = get().chats[chatId];
  if (chat?.loaded && !options.forceDisk) return chat.turns;
  try {
    const rows = await invoke<Row[]>("chat_load", { chatId });
    const composer = composerOf(chatId);
    return hydrateTurns(rows ?? [], { modelId: composer.modelId, effort: composer.effort });
  } catch (error) {
    if (options.strict) throw error;
    console.error("[chat-store] loadChatTurns failed", error);
    return chat?.turns ?? [];
  }
}

// Shows a chat: its summary becomes a chat record and its transcript is read from the database.
export async function openChat(chatId: string): Promise<void> {
  const s = get();
  const summary = s.chatList.find((c) => c.id === chatId);
  if (!s.chats[chatId]) {
    if (!summary) return;
    const agent = summary.agentType ?? "claude";
    const chat = { ...emptyChat(chatId, summary.workspaceId, agent, summary.title), loaded: false, hasRow: true };
    set((st) => ({
      chats: { ...st.chats, [chatId]: chat },
      composers: st.composers[chatId] ? st.composers : { ...st.composers, [chatId]: defaultComposer(agent) },
    }));
  }
  const workspaceId = get().chats[chatId].workspaceId;
  set({ sessionId: chatId, activeWorkspaceId: workspaceId });
  markRead(chatId);
  if (!get().chats[chatId].loaded) {
    const turns = await loadChatTurns(chatId, { forceDisk: true });
    updateChat(chatId, (c) => (c.loaded ? c : { ...c, turns: [...turns, ...c.turns.filter((t) => !turns.some((x) => x.id === t.id))], loaded: true }));
    try {
      const queue = await invoke<unknown[]>("chat_queue_load", { chatId });
      if (Array.isArray(queue) && queue.length) {
        restoreStoredQueue(chatId, queue);
      }
    } catch (error) {
      console.warn("[chat-store] queue load failed", error);
    }
  }
  void ensureWorkspaceCwd(workspaceId);
}

export function selectWorkspace(workspaceId: string): void {
  const chats = chatsOfWorkspace(workspaceId).filter((c) => !isChatClosed(c.id));
  set({ activeWorkspaceId: workspaceId });
  if (chats.length) void openChat(chats[0].id);
  else newChat(workspaceId);
  void ensureWorkspaceCwd(workspaceId);
}

// ---- creating and preparing --------------------------------------------------------------

export async function createProject(name: string, options: { activate?: boolean; seedWorkspace?: boolean } = {}): Promise<Project | null> {
  try {
    const created = await call<Project>("project_create", { name, appMode: get().appMode, autoNameFromChat: false });
    const icon = pickProjectIcon(get().projects.map((p) => p.icon));
    const project = { ...created, icon };
    set((s) => ({ projects: [project, ...s.projects.filter((p) => p.id !== project.id)] }));
    void call("project_set_icon", { id: project.id, icon }).catch((e) => console.warn("[chat-store] project icon failed", e));
    if (options.seedWorkspace !== false) await createWorkspace(project.id, { activate: options.activate ?? true });
    return project;
  } catch (error) {
    console.error("[chat-store] createProject failed", error);
    notify("error", "Could not create project.", String((error as Error).message ?? error));
    return null;
  }
}

interface CityRecord {
  isRevisit?: boolean;
  cityDisplayName?: string;
  tierLabel?: string;
  tier?: string;
  visitCount?: number;
  visitedCount?: number;
  totalCount?: number;
}

function cityNotice(r: CityRecord) {
  if (r.isRevisit) {
    notify("success", `Welcome back to ${r.cityDisplayName}`, `Visit #${r.visitCount} · ${r.visitedCount}/${r.totalCount} ${r.tier} cities discovered`);
  } else {
    notify("success", `${r.tierLabel} city discovered: ${r.cityDisplayName}!`, `${r.visitedCount}/${r.totalCount} ${r.tier} cities discovered`);
  }
}

export function creationErrorText(message: string, preparing: boolean): { title: string; text: string } {
  const collapsed = message.replace(/\s+/g, " ").trim();
  const text = collapsed.length > 220 ? collapsed.slice(0, 220) + "…" : collapsed;
  if (message.includes("local Git project is no longer a usable working tree"))
    return {
      title: "Project repository unavailable",
      text: "The original repo may have moved, be bare, or have no commits yet. Restore it (or re-add the project), then retry.",
    };
  if (message.includes("git fetch"))
    return { title: "Couldn't fetch from the remote", text: "Check your network connection and Git authentication, then retry." };
  if (message.includes("git worktree add") || message.includes("couldn't create isolated worktree"))
    return { title: "Couldn't create the workspace worktree", text };
  if (message.includes("create worktree parent") || message.includes("No space left"))
    return { title: "Couldn't create the workspace folder", text };
  return { title: preparing ? "Workspace setup failed" : "Could not create workspace.", text };
}

export async function createWorkspace(projectId: string, options: { activate?: boolean; skipSetup?: boolean } = {}): Promise<Workspace | null> {
  try {
    const created = await call<{ workspace: Workspace; rarity?: CityRecord | null }>("workspace_create", {
      projectId,
      name: "",
      mode: get().appMode,
    });
    if (created.rarity) cityNotice(created.rarity);
    const workspace = created.workspace;
    await refreshWorkspaces();
    if (!get().workspaces.some((w) => w.id === workspace.id)) set((s) => ({ workspaces: [workspace, ...s.workspaces] }));
    if (options.activate !== false) set({ activeWorkspaceId: workspace.id });
    set((s) => ({ worktreeMeta: { ...s.worktreeMeta, [workspace.id]: { status: "preparing" } } }));
    const chatId = newChat(workspace.id);
    if (!chatId) throw new Error("Unable to open the workspace's first chat.");
    void prepareWorkspace(workspace.id, { skipSetup: options.skipSetup, chatId });
    return workspace;
  } catch (error) {
    console.error("[chat-store] createWorkspace failed", error);
    const { title, text } = creationErrorText(String((error as Error).message ?? error), false);
    notify("error", title, text);
    return null;
  }
}

// A fresh workspace for a scheduled run, prepared before the run's turn starts. Throws when it
// cannot be made or prepared.
export async function createWorkspaceForRun(projectId: string, mode: string, baseBranch?: string): Promise<Workspace> {
  const created = await call<{ workspace: Workspace }>("workspace_create", { projectId, name: "", mode, baseBranch: baseBranch ?? null });
  await refreshWorkspaces();
  if (!get().workspaces.some((w) => w.id === created.workspace.id)) set((s) => ({ workspaces: [created.workspace, ...s.workspaces] }));
  const path = await prepareWorkspace(created.workspace.id, { skipSetup: true });
  if (!path) {
    console.warn("[scheduler] worktree prep failed");
    throw new Error("Couldn't prepare this workspace's Git worktree for the scheduled run (the repo may have moved or be mid-operation).");
  }
  return workspaceOf(created.workspace.id) ?? created.workspace;
}

const preparations = new Map<string, Promise<string | null>>();

async function setWorkspaceState(id: string, state: string) {
  set((s) => ({ workspaces: s.workspaces.map((w) => (w.id === id ? { ...w, state } : w)) }));
  await invoke("workspace_set_state", { id, state }).catch(() => {});
}

export function prepareWorkspace(workspaceId: string, options: { skipSetup?: boolean; chatId?: string } = {}): Promise<string | null> {
  const running = preparations.get(workspaceId);
  if (running) return running;
  const job = runPreparation(workspaceId, options).finally(() => preparations.delete(workspaceId));
  preparations.set(workspaceId, job);
  return job;
}

async function runPreparation(workspaceId: string, options: { skipSetup?: boolean; chatId?: string }): Promise<string | null> {
  const workspace = workspaceOf(workspaceId);
  const project = projectOf(workspace?.projectId);
  if (!workspace || !project?.path) {
    if (workspace) await setWorkspaceState(workspaceId, "ready");
    return null;
  }
  set((s) => ({ worktreeMeta: { ...s.worktreeMeta, [workspaceId]: { status: "preparing" } } }));
  try {
    const prepared = await invoke<{ path: string; fileCount?: number; baseRef?: string | null; created?: boolean; requestedBaseMissed?: string | null }>(
      "worktree_prepare",
      { projectPath: project.path, projectSlug: project.slug ?? project.name, workspaceId, source: project.source ?? "scratch" },
    );
    set((s) => ({
      workspaceCwds: { ...s.workspaceCwds, [workspaceId]: prepared.path },
      worktreeMeta: { ...s.worktreeMeta, [workspaceId]: { status: "ready", fileCount: prepared.fileCount, baseRef: prepared.baseRef } },
    }));
    if (prepared.requestedBaseMissed)
      notify("warning", `Couldn't branch from ${prepared.requestedBaseMissed}`, "Fetching the requested base failed, so this workspace was created from the project's default branch instead.");
    let script = "";
    if (!options.skipSetup) {
      try {
        const config = await invoke<{ resolved?: { setupScript?: string } }>("config_get_for_project", { projectId: project.id });
        script = (config?.resolved?.setupScript ?? "").trim();
      } catch {
        script = ((project as { setupScript?: string | null }).setupScript ?? "").trim();
      }
    }
    const chatId = options.chatId ?? Object.values(get().chats).find((c) => c.workspaceId === workspaceId)?.id;
    if (script && prepared.created && chatId) {
      await setWorkspaceState(workspaceId, "setting_up");
      updateChat(chatId, (c) => ({ ...c, setupStatus: { state: "running", command: script, output: "", startedAt: Date.now() } }));
      try {
        const runId = await call("setup_run", { workspaceId, projectId: project.id, chatId, cwd: prepared.path });
        updateChat(chatId, (c) => ({ ...c, setupStatus: { ...c.setupStatus, runId } }));
      } catch {
        await setWorkspaceState(workspaceId, "ready");
        updateChat(chatId, (c) => ({ ...c, setupStatus: { state: "error", output: "Couldn't start setup." } }));
      }
    } else {
      await setWorkspaceState(workspaceId, "ready");
    }
    return prepared.path;
  } catch (error) {
    console.error("[chat-store] worktreePrepare failed", error);
    set((s) => ({ worktreeMeta: { ...s.worktreeMeta, [workspaceId]: { status: "error" } } }));
    await setWorkspaceState(workspaceId, "failed");
    const { title, text } = creationErrorText(String((error as Error).message ?? error), true);
    notify("error", title, text);
    return null;
  }
}

export async function ensureWorkspaceCwd(workspaceId: string | null | undefined): Promise<string | null> {
  if (!workspaceId) return null;
  const known = get().workspaceCwds[workspaceId];
  if (known) return known;
  return prepareWorkspace(workspaceId, { skipSetup: true });
}

// ---- archiving ----------------------------------------------------------------------------

const archives = new Map<string, Promise<void>>();

export function archiveWorkspace(workspaceId: string, mode?: "safe" | "discardGitOperationState"): Promise<void> {
  const running = archives.get(workspaceId);
  if (running) return running;
  const job = runArchive(workspaceId, mode).finally(() => archives.delete(workspaceId));
  archives.set(workspaceId, job);
  return job;
}

async function runArchive(workspaceId: string, mode?: string): Promise<void> {
  const s = get();
  const chats = Object.values(s.chats).filter((c) => c.workspaceId === workspaceId);
  if (chats.some((c) => c.pending)) throw new Error("running_agents");
  if (chats.some((c) => s.detachedChatIds.includes(c.id))) throw new Error("running_detached_window");
  const meta = s.worktreeMeta[workspaceId];
  const state = workspaceOf(workspaceId)?.state;
  if (meta?.status === "preparing" || state === "initializing" || state === "setting_up") throw new Error("workspace_preparing");
  const wasActive = s.activeWorkspaceId === workspaceId;
  for (const chat of chatsOfWorkspace(workspaceId)) invoke("close_chat", { sessionId: chat.id, forgetRemoteMapping: true }).catch(() => {});
  const before = workspaceOf(workspaceId);
  set((st) => ({
    workspaces: st.workspaces.map((w) => (w.id === workspaceId ? { ...w, state: "archived" } : w)),
    activeWorkspaceId: wasActive ? (st.workspaces.find((w) => w.id !== workspaceId && w.state !== "archived")?.id ?? null) : st.activeWorkspaceId,
  }));
  try {
    await invoke("workspace_archive", { id: workspaceId, mode: mode ?? null });
  } catch (error) {
    await refreshWorkspaces();
    if (wasActive && before) set({ activeWorkspaceId: workspaceId });
    throw error;
  }
  set((st) => {
    const workspaceCwds = { ...st.workspaceCwds };
    delete workspaceCwds[workspaceId];
    const layouts = { ...st.layouts };
    delete layouts[workspaceId];
    return { workspaceCwds, layouts };
  });
  await refreshWorkspaces();
}

export function archiveFailureText(reason: string): string {
  if (reason.includes("running_agents")) return "Stop running agents to archive this workspace";
  if (reason.includes("running_bridge")) return "Disconnect remote control to archive this workspace";
  if (reason.includes("running_detached_window")) return "Close this chat's pop-out window before archiving this workspace";
  if (reason.includes("workspace_preparing")) return "This workspace is still being set up — wait for it to finish, then archive.";
  if (reason.includes("workspace_git_action_running")) return "Wait for the current Git action to finish before archiving this workspace.";
  if (reason.includes("archive_checkpoint_failed"))
    return "Couldn't snapshot this workspace's uncommitted changes — commit or discard them, then archive.";
  return reason;
}

// ---- linked folders -----------------------------------------------------------------------

function patchWorkspace(id: string, fn: (w: Workspace) => Workspace) {
  set((s) => ({ workspaces: s.workspaces.map((w) => (w.id === id ? fn(w) : w)) }));
}

async function storeLink(label: string, command: string, args: Record<string, unknown>) {
  try {
    await invoke(command, args);
  } catch (error) {
    console.error(`[chat-store] ${label} failed`, error);
    await refreshWorkspaces();
  }
}

export function linkWorkspace(workspaceId: string, otherId: string): void {
  const w = workspaceOf(workspaceId);
  if (!w || workspaceId === otherId || (w.linkedWorkspaceIds ?? []).includes(otherId)) return;
  patchWorkspace(workspaceId, (x) => ({ ...x, linkedWorkspaceIds: [...(x.linkedWorkspaceIds ?? []), otherId] }));
  void storeLink("linkWorkspace", "workspace_add_link", { sourceId: workspaceId, targetId: otherId });
}

export function unlinkWorkspace(workspaceId: string, otherId: string): void {
  patchWorkspace(workspaceId, (x) => ({ ...x, linkedWorkspaceIds: (x.linkedWorkspaceIds ?? []).filter((i) => i !== otherId) }));
  void storeLink("unlinkWorkspace", "workspace_remove_link", { sourceId: workspaceId, targetId: otherId });
}

export function linkDirectory(workspaceId: string, path: string): void {
  const trimmed = path.trim();
  const w = workspaceOf(workspaceId);
  if (!w || !trimmed || (w.linkedDirectoryPaths ?? []).includes(trimmed)) return;
  patchWorkspace(workspaceId, (x) => ({ ...x, linkedDirectoryPaths: [...(x.linkedDirectoryPaths ?? []), trimmed] }));
  void storeLink("linkDirectory", "workspace_add_directory_link", { id: workspaceId, directoryPath: trimmed });
}

export function unlinkDirectory(workspaceId: string, path: string): void {
  patchWorkspace(workspaceId, (x) => ({ ...x, linkedDirectoryPaths: (x.linkedDirectoryPaths ?? []).filter((p) => p !== path) }));
  void storeLink("unlinkDirectory", "workspace_remove_directory_link", { id: workspaceId, directoryPath: path });
}

export async function resolveLinkedDirectoriesInfo(workspaceId: string): Promise<{ path: string; name?: string }[] | undefined> {
  const w = workspaceOf(workspaceId);
  if (!w) return undefined;
  const entries: { path: string; name?: string }[] = [];
  for (const id of w.linkedWorkspaceIds ?? []) {
    const other = workspaceOf(id);
    const path = other ? await ensureWorkspaceCwd(id) : null;
    if (other && path) entries.push({ path, name: other.name });
  }
  for (const path of w.linkedDirectoryPaths ?? []) entries.push({ path });
  return entries.length ? entries : undefined;
}
