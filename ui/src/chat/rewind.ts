// Rewinding a chat: editing an earlier message (files and conversation go back to before it),
// resetting to a finished turn (back to right after it), and forking the conversation up to a turn
// into a new chat. File states come from the checkpoints saved before and after every turn.
import { call, resetProvider } from "../bridge/commands";
import { invoke, listen } from "../bridge/transport";
import { drainChatWrites } from "./persist";
import { emptyChat, get, set, updateChat, uuid, workspaceOf, composerOf, defaultComposer } from "./store";
import type { Attachment, Turn, Workspace } from "./types";
import { createWorkspaceForRun, ensureWorkspaceCwd, refreshWorkspaces } from "./workspaces";

export interface RestoreOutcome {
  outcome: "restored" | "ref_not_found" | "git_busy" | "skipped" | "failed";
  message?: string;
  keptDir?: string;
}

const resetting = new Set<string>();

export function isResetting(chatId: string): boolean {
  return resetting.has(chatId);
}

export function failureText(r: RestoreOutcome): string {
  return (r.message ?? "").trim().replace(/\.+$/, "") || "the file restore stopped";
}

function keptNote(r: RestoreOutcome): string | null {
  return r.keptDir ? `Files the restore would have overwritten or removed were kept in ${r.keptDir}.` : null;
}

function waitForEvent<T>(match: (e: Record<string, unknown>) => T | undefined, ms: number, timeoutText: string): Promise<T> {
  return new Promise((resolve, reject) => {
    const stop = listen("sidecar:event", (p) => {
      const v = match(p as Record<string, unknown>);
      if (v !== undefined) {
        stop();
        clearTimeout(timer);
        resolve(v);
      }
    });
    const timer = setTimeout(() => {
      stop();
      reject(new Error(timeoutText));
    }, ms);
  });
}

function locate(turnId: string) {
  const chat = Object.values(get().chats).find((c) => c.turns.some((t) => t.id === turnId));
  if (!chat) throw new Error("Couldn't find this turn. Try reloading the chat.");
  return { chat, index: chat.turns.findIndex((t) => t.id === turnId) };
}

// Drops the turn and every later one, files first; the result's notes say what could not be undone.
export async function rollbackChatToTurn(turnId: string): Promise<{ ok: boolean; notes: string }> {
  const { chat, index } = locate(turnId);
  if (resetting.has(chat.id)) throw new Error("A reset is in progress for this chat. Wait for it to finish.");
  resetting.add(chat.id);
  const notes: string[] = [];
  try {
    const dropped = chat.turns.slice(index).map((t) => t.id);
    const cwd = chat.cwd ?? get().workspaceCwds[chat.workspaceId] ?? null;
    const ref = `pre-turn-${chat.id}-${turnId}`;
    if (cwd) {
      let pre: RestoreOutcome;
      try {
        pre = await call<RestoreOutcome>("checkpoint_restore_preflight", { workspacePath: cwd, id: ref });
      } catch {
        throw new Error("Checking the file checkpoint failed. Edit was not applied.");
      }
      if (pre.outcome === "failed") throw new Error(`Edit was not applied: ${failureText(pre)}.`);
    }
    if (chat.currentTurnId && dropped.includes(chat.currentTurnId)) await invoke("cancel_turn", { sessionId: chat.currentTurnId }).catch(() => {});
    if (cwd) {
      let restored: RestoreOutcome;
      try {
        restored = await call<RestoreOutcome>("checkpoint_restore", { workspacePath: cwd, id: ref });
      } catch {
        throw new Error("Restoring files failed. Edit was not applied.");
      }
      if (restored.outcome === "failed") throw new Error(`Edit was not applied: ${failureText(restored)}.`);
      if (restored.outcome === "ref_not_found") notes.push("No file checkpoint saved for this turn. Only the conversation was rolled back.");
      if (restored.outcome === "git_busy")
        notes.push("Git is mid-rebase/merge. Files weren't restored. Resolve the git state and rerun if you need them rolled back too.");
      if (restored.outcome === "skipped") notes.push("Files can't be restored in this workspace. Only the conversation was rolled back.");
      const kept = keptNote(restored);
      if (kept) notes.push(kept);
    } else notes.push("No workspace cwd resolved. Only the conversation was rolled back.");
    await drainChatWrites(chat.id);
    await call("chat_truncate_at", { chatId: chat.id, userMessageTurnId: turnId, droppedTurnIds: dropped });
    invoke("transcript_digest_refresh", { chatId: chat.id }).catch(() => {});
    updateChat(chat.id, (c) => ({
      ...c,
      turns: c.turns.slice(0, index),
      pending: false,
      currentTurnId: null,
      runStatus: "idle",
      queuedMessages: [],
      compactionStatus: { state: "idle" },
    }));
    set((s) => {
      const turnOwners = { ...s.turnOwners };
      for (const id of dropped) delete turnOwners[id];
      return { turnOwners };
    });
    const ack = waitForEvent(
      (e) => (e.kind === "rollback_complete" && e.turnId === turnId ? e : undefined),
      15_000,
      "Sidecar didn't acknowledge the rollback within 15s — the edit may not have applied to the live session.",
    );
    try {
      await call("rollback", { turnId, chatSessionId: chat.id, previousProviderSessionId: chat.providerSessionId ?? null, cwd });
      const result = await ack;
      if (result.outcome !== "completed")
        notes.push(String(result.message ?? "Transcript pruning failed — old turns may resurface in `claude`'s CLI history."));
    } catch (error) {
      ack.catch(() => {});
      notes.push(String((error as Error).message).startsWith("Sidecar didn't") ? String((error as Error).message) : `Sidecar rollback IPC failed: ${(error as Error).message}.`);
    }
    return { ok: notes.length === 0, notes: notes.join(" ") };
  } finally {
    resetting.delete(chat.id);
  }
}

// Back to right after a finished turn: files from its post-turn checkpoint, later turns dropped.
export async function resetToTurn(turnId: string): Promise<{ ok: boolean; warning?: string }> {
  let located;
  try {
    located = locate(turnId);
  } catch (error) {
    return { ok: false, warning: String((error as Error).message) };
  }
  const { chat, index } = located;
  if (workspaceOf(chat.workspaceId)?.state === "archived") return { ok: false, warning: "Unarchive this workspace before resetting this chat." };
  if (chat.pending) return { ok: false, warning: "Wait for the current turn to finish before resetting." };
  if (index === chat.turns.length - 1) return { ok: false, warning: "There are no later turns to reset." };
  if (resetting.has(chat.id)) return { ok: false, warning: "This chat is already resetting." };
  resetting.add(chat.id);
  const notes: string[] = [];
  try {
    await drainChatWrites(chat.id);
    const cwd = chat.cwd ?? (await ensureWorkspaceCwd(chat.workspaceId));
    if (!cwd) return { ok: false, warning: "No workspace cwd resolved. Reset was not applied." };
    const ref = `post-turn-${chat.id}-${turnId}`;
    let pre: RestoreOutcome;
    try {
      pre = await call<RestoreOutcome>("checkpoint_restore_preflight", { workspacePath: cwd, id: ref });
    } catch {
      return { ok: false, warning: "Checking the file checkpoint failed. Reset was not applied." };
    }
    const refusal: Record<string, string> = {
      ref_not_found: "No file checkpoint was saved for this turn. Reset was not applied.",
      git_busy: "Git is mid-rebase/merge/cherry-pick/revert. Resolve that state before resetting.",
      failed: `Reset was not applied: ${failureText(pre)}.`,
    };
    if (pre.outcome !== "restored") return { ok: false, warning: refusal[pre.outcome] ?? "Files can't be restored in this workspace. Reset was not applied." };
    const kept = chat.turns[index];
    const provider = chat.agentType;
    let providerFields: Record<string, unknown> = {};
    if (provider === "claude" && chat.providerSessionId) {
      if (kept.providerMessageId) providerFields = { providerSessionId: chat.providerSessionId, resumeSessionAt: kept.providerMessageId };
      else {
        providerFields = { clearProviderSessionId: true };
        notes.push("This older Claude turn has no provider message id, so the next message will start a fresh provider session.");
      }
    } else if (provider !== "codex") providerFields = { clearProviderSessionId: true };
    let restored: RestoreOutcome;
    try {
      restored = await call<RestoreOutcome>("checkpoint_restore", { workspacePath: cwd, id: ref });
    } catch {
      return { ok: false, warning: "Restoring files failed. Reset was not applied." };
    }
    if (restored.outcome === "failed") return { ok: false, warning: `Restoring files failed: ${failureText(restored)}. The chat was not reset.` };
    if (restored.outcome !== "restored") return { ok: false, warning: refusal[restored.outcome] ?? "Files can't be restored in this workspace. Reset was not applied." };
    const keptNoteText = keptNote(restored);
    if (keptNoteText) notes.push(keptNoteText);
    const dropped = chat.turns.slice(index + 1).map((t) => t.id);
    try {
      await call("chat_truncate_after_turn", { chatId: chat.id, keptTurnId: turnId, droppedTurnIds: dropped, clearProviderSessionId: false, ...providerFields });
      invoke("transcript_digest_refresh", { chatId: chat.id }).catch(() => {});
    } catch {
      return { ok: false, warning: "Files were restored, but chat history could not be truncated. Reload before continuing." };
    }
    if (provider === "codex" && chat.providerSessionId) {
      const requestId = uuid();
      const ack = waitForEvent((e) => (e.kind === "provider_reset_complete" && e.requestId === requestId ? e : undefined), 15_000, "Sidecar didn't acknowledge provider reset within 15s.");
      try {
        await resetProvider({ requestId, chatSessionId: chat.id, provider, cwd, providerSessionId: chat.providerSessionId, droppedTurns: dropped.length, codexApprovalMode: composerOf(chat.id).autoMode ? "auto" : "ask" });
        const result = await ack;
        if (result.ok !== true) throw new Error(String(result.message ?? ""));
        if (typeof result.providerSessionId === "string") await invoke("chat_set_provider_session_id", { chatId: chat.id, providerSessionId: result.providerSessionId });
      } catch (error) {
        ack.catch(() => {});
        await invoke("chat_clear_provider_session_id", { chatId: chat.id }).catch(() => {});
        notes.push(`Codex provider rollback failed, so the next message will start a fresh provider session. ${(error as Error).message}`.trim());
      }
    }
    updateChat(chat.id, (c) => ({
      ...c,
      turns: c.turns.slice(0, index + 1),
      pending: false,
      currentTurnId: null,
      runStatus: "idle",
      queuedMessages: [],
      compactionStatus: { state: "idle" },
      contextTokens: undefined,
      providerSessionId: providerFields.clearProviderSessionId ? null : c.providerSessionId,
    }));
    return { ok: true, warning: notes.length ? notes.join(" ") : undefined };
  } finally {
    resetting.delete(chat.id);
  }
}

function transcriptMarkdown(title: string, turns: Turn[]): string {
  const lines = [`# ${title}`, ""];
  for (const t of turns) {
    lines.push("## User", "", t.user, "", "## Assistant", "");
    for (const p of t.parts) if (p.type === "text") lines.push(p.text, "");
  }
  return lines.join("\n");
}

// The conversation up to a finished turn as a new chat of the same workspace, with the transcript
// attached; the new chat's id.
export async function forkToNewTab(turnId: string): Promise<string> {
  const { chat, index } = locate(turnId);
  const workspace = workspaceOf(chat.workspaceId);
  if (!workspace) throw new Error("Unable to fork chat: workspace not found.");
  if (workspace.state === "archived") throw new Error("Unarchive this workspace before forking this chat.");
  if (resetting.has(chat.id)) throw new Error("This chat is resetting. Wait for it to finish before forking.");
  const cwd = chat.cwd ?? (await ensureWorkspaceCwd(chat.workspaceId));
  if (!cwd) throw new Error("Unable to fork chat: workspace folder not found.");
  const title = chat.title || "Chat";
  const content = transcriptMarkdown(title, chat.turns.slice(0, index + 1));
  const name = `Transcript of ${title}.md`;
  let attachment: Attachment;
  try {
    const rel = await invoke<string>("save_transcript", { cwd, id: `${chat.id}-${turnId}`, content });
    attachment = { id: uuid(), kind: "file", name, bytes: content.length, path: `${cwd}/${rel}` };
  } catch (error) {
    // Without a saved copy the transcript travels inline.
    console.warn("[chat-store] save_transcript failed", error);
    attachment = { id: uuid(), kind: "paste", name, bytes: content.length, content };
  }
  const id = uuid();
  const composer = { ...composerOf(chat.id), draft: "", attachments: [attachment] };
  set((s) => ({
    chats: { ...s.chats, [id]: emptyChat(id, chat.workspaceId, chat.agentType) },
    composers: { ...s.composers, [id]: { ...defaultComposer(chat.agentType), ...composer } },
    sessionId: id,
  }));
  await call("chat_upsert", { id, title: "Untitled", workspaceId: chat.workspaceId, agentType: chat.agentType, modelId: composer.modelId, effort: composer.effort, mode: get().appMode });
  updateChat(id, (c) => ({ ...c, hasRow: true }));
  return id;
}

const FORK_TEXT: Record<string, string> = {
  ref_not_found: "checkpoint not found for this turn.",
  git_busy: "git is busy, so the checkpoint cannot be restored.",
  skipped: "checkpoint restore is unavailable for this workspace.",
};

function forkRefusal(r: RestoreOutcome): string {
  const why = r.outcome === "failed" ? `${failureText(r)}.` : (FORK_TEXT[r.outcome] ?? "checkpoint restore failed.");
  return `Unable to fork chat: ${why}`;
}

// The conversation up to a finished turn, with the files as they were right after it, in a new
// workspace of the same project; the new chat's id.
export async function forkToNewWorkspace(turnId: string): Promise<{ chatId: string; keptDir?: string }> {
  const { chat, index } = locate(turnId);
  const workspace = workspaceOf(chat.workspaceId);
  if (!workspace) throw new Error("Unable to fork chat: workspace not found.");
  if (workspace.state === "archived") throw new Error("Unarchive this workspace before forking this chat.");
  if (resetting.has(chat.id)) throw new Error("This chat is resetting. Wait for it to finish before forking.");
  const project = get().projects.find((p) => p.id === workspace.projectId);
  if (!project) throw new Error("Unable to fork chat: project not found.");
  if (project.source === "local_folder") throw new Error("Unable to fork chat: opened-folder workspaces share one folder, so forking to a new workspace is unavailable.");
  const cwd = chat.cwd ?? (await ensureWorkspaceCwd(chat.workspaceId));
  if (!cwd) throw new Error("Unable to fork chat: workspace folder not found.");
  const ref = `post-turn-${chat.id}-${turnId}`;
  const pre = await call<RestoreOutcome>("checkpoint_fork_preflight", { workspacePath: cwd, id: ref });
  if (pre.outcome !== "restored") throw new Error(forkRefusal(pre));
  let created: Workspace;
  try {
    created = await createWorkspaceForRun(project.id, get().appMode);
  } catch {
    throw new Error("Couldn't create a workspace to fork into.");
  }
  try {
    const target = get().workspaceCwds[created.id];
    if (!target) throw new Error("Couldn't create a workspace to fork into.");
    if (target === project.path) throw new Error("Unable to fork chat: the new workspace folder was not isolated.");
    const restored = await call<RestoreOutcome>("checkpoint_restore", { workspacePath: target, id: ref });
    if (restored.outcome !== "restored") throw new Error(forkRefusal(restored));
    const title = chat.title || "Chat";
    const content = transcriptMarkdown(title, chat.turns.slice(0, index + 1));
    const attachment: Attachment = { id: uuid(), kind: "paste", name: `Transcript of ${title}.md`, bytes: content.length, content };
    await invoke("copy_context_contents", { sourceCwd: cwd, destCwd: target }).catch((e) => console.warn("[chat-store] copy context failed", e));
    const id = uuid();
    set((s) => ({
      chats: { ...s.chats, [id]: emptyChat(id, created.id, chat.agentType) },
      composers: { ...s.composers, [id]: { ...composerOf(chat.id), draft: "", attachments: [attachment] } },
      sessionId: id,
      activeWorkspaceId: created.id,
    }));
    await call("chat_upsert", { id, title: "Untitled", workspaceId: created.id, agentType: chat.agentType, mode: get().appMode });
    updateChat(id, (c) => ({ ...c, hasRow: true }));
    return { chatId: id, keptDir: restored.keptDir };
  } catch (error) {
    await invoke("workspace_delete", { id: created.id }).catch(() => {});
    await refreshWorkspaces();
    throw error;
  }
}
