// The message queue of a chat: messages that wait while a turn runs, stored in the database.
import { call } from "../bridge/commands";
import { invoke } from "../bridge/transport";
import { fitEffort, modelById } from "./models";
import { composerOf, get, updateChat, updateComposer, uuid } from "./store";
import type { Attachment, QueuedMessage } from "./types";

const saveChains = new Map<string, Promise<unknown>>();

function chain(chatId: string, job: () => Promise<unknown>): Promise<unknown> {
  const next = (saveChains.get(chatId) ?? Promise.resolve()).then(job, job);
  saveChains.set(chatId, next.catch(() => {}));
  return next;
}

export async function ensureChatRow(chatId: string): Promise<void> {
  const chat = get().chats[chatId];
  if (!chat || chat.hasRow) return;
  const composer = composerOf(chatId);
  updateChat(chatId, (c) => ({ ...c, hasRow: true }));
  try {
    await call("chat_upsert", {
      id: chatId,
      title: chat.title || "Untitled",
      mode: get().appMode,
      modelId: composer.modelId,
      effort: composer.effort,
      planMode: composer.planMode,
      fastMode: composer.fastMode,
      autoMode: composer.autoMode,
      workspaceId: chat.workspaceId,
      agentType: chat.agentType,
    });
  } catch (error) {
    updateChat(chatId, (c) => ({ ...c, hasRow: false }));
    throw error;
  }
}

function storedItem(m: QueuedMessage) {
  const model = modelById(m.modelId);
  return {
    id: m.id,
    text: m.text,
    attachments: JSON.stringify(m.attachments),
    modelId: m.modelId,
    effort: m.effort,
    planMode: m.planMode,
    agentType: m.agentType,
    acpAgentId: m.agentType === "acp" ? "opencode" : null,
    autoMode: m.autoMode !== false,
    fastMode: !!m.fastMode && !!model?.fastMode,
    codexPersonality: m.codexPersonality ?? null,
    ...(m.origin ? { origin: JSON.stringify(m.origin) } : {}),
  };
}

export function saveQueue(chatId: string): Promise<unknown> {
  return chain(chatId, async () => {
    await ensureChatRow(chatId).catch((e) => console.error("[chat-store] queue-first chat row insert failed", e));
    const chat = get().chats[chatId];
    if (!chat) return;
    try {
      await call("chat_queue_replace", { chatId, items: chat.queuedMessages.map(storedItem) });
    } catch (error) {
      console.error("[chat-store] chatQueueReplace failed", error);
    }
  });
}

function savePaused(chatId: string, paused: boolean) {
  return chain(chatId, () =>
    invoke("chat_set_queue_paused", { chatId, paused }).catch((e) => console.error("[chat-store] chatSetQueuePaused failed", e)),
  );
}

export function enqueueMessage(
  text: string,
  attachments: Attachment[],
  chatId: string | null,
  preserveComposer = false,
  origin?: Record<string, unknown>,
): { queuedId: string | null; persisted: Promise<unknown> } {
  if (!chatId || !get().chats[chatId] || (!text.trim() && attachments.length === 0))
    return { queuedId: null, persisted: Promise.resolve() };
  const c = composerOf(chatId);
  const message: QueuedMessage = {
    id: uuid(),
    text,
    attachments,
    modelId: c.modelId,
    effort: c.effort,
    planMode: c.planMode,
    agentType: c.agentType,
    autoMode: c.autoMode,
    fastMode: c.fastMode,
    origin,
  };
  if (!preserveComposer) updateComposer(chatId, { draft: "", attachments: [] });
  updateChat(chatId, (chat) => ({ ...chat, queuedMessages: [...chat.queuedMessages, message] }));
  return { queuedId: message.id, persisted: saveQueue(chatId) };
}

export function dequeueMessage(chatId: string): QueuedMessage | undefined {
  const first = get().chats[chatId]?.queuedMessages[0];
  if (!first) return undefined;
  removeQueuedMessage(chatId, first.id);
  return first;
}

export function removeQueuedMessage(chatId: string, id: string): Promise<unknown> {
  updateChat(chatId, (chat) => {
    const queuedMessages = chat.queuedMessages.filter((m) => m.id !== id);
    return { ...chat, queuedMessages, queuePausedAt: queuedMessages.length ? chat.queuePausedAt : null };
  });
  return saveQueue(chatId);
}

export function restoreQueuedMessage(chatId: string, message: QueuedMessage): void {
  updateChat(chatId, (chat) => ({ ...chat, queuedMessages: [message, ...chat.queuedMessages.filter((m) => m.id !== message.id)] }));
  void saveQueue(chatId);
}

export function reorderQueuedMessages(chatId: string, fromId: string, toId: string): void {
  const list = get().chats[chatId]?.queuedMessages ?? [];
  const from = list.findIndex((m) => m.id === fromId);
  const to = list.findIndex((m) => m.id === toId);
  if (fromId === toId || from < 0 || to < 0 || list.length < 2) return;
  const next = list.slice();
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  updateChat(chatId, (chat) => ({ ...chat, queuedMessages: next }));
  void saveQueue(chatId);
}

export function pauseQueue(chatId: string): void {
  const chat = get().chats[chatId];
  if (!chat || chat.queuePausedAt || chat.queuedMessages.length === 0) return;
  updateChat(chatId, (c) => ({ ...c, queuePausedAt: Date.now() }));
  void savePaused(chatId, true);
}

export function resumeQueue(chatId: string): void {
  updateChat(chatId, (c) => ({ ...c, queuePausedAt: null }));
  void savePaused(chatId, false);
}

export function beginEditQueuedMessage(chatId: string, id: string): void {
  const m = get().chats[chatId]?.queuedMessages.find((q) => q.id === id);
  if (m) updateComposer(chatId, { editingQueuedId: id, editDraft: m.text, editAttachments: m.attachments });
}

export function commitQueuedEdit(chatId: string): void {
  const c = composerOf(chatId);
  const id = c.editingQueuedId;
  if (!id) return;
  const text = (c.editDraft ?? "").trim();
  const attachments = c.editAttachments ?? [];
  updateComposer(chatId, { editingQueuedId: null, editDraft: "", editAttachments: [] });
  if (!text && attachments.length === 0) {
    void removeQueuedMessage(chatId, id);
    return;
  }
  updateChat(chatId, (chat) => ({
    ...chat,
    queuedMessages: chat.queuedMessages.map((m) => (m.id === id ? { ...m, text, attachments } : m)),
  }));
  void saveQueue(chatId);
}

export function cancelQueuedEdit(chatId: string): void {
  updateComposer(chatId, { editingQueuedId: null, editDraft: "", editAttachments: [] });
  void saveQueue(chatId);
}

// A queue read back from the database.
export function restoreStoredQueue(chatId: string, items: unknown[]): void {
  const messages: QueuedMessage[] = [];
  for (const raw of items) {
    if (!raw || typeof raw !== "object") continue;
    const r = raw as Record<string, unknown>;
    let attachments: Attachment[] = [];
    try {
      attachments = typeof r.attachments === "string" ? JSON.parse(r.attachments) : Array.isArray(r.attachments) ? (r.attachments as Attachment[]) : [];
    } catch {
      attachments = [];
    }
    const model = modelById(String(r.modelId ?? ""));
    messages.push({
      id: String(r.id),
      text: String(r.text ?? ""),
      attachments,
      modelId: String(r.modelId ?? ""),
      effort: model ? fitEffort(typeof r.effort === "string" ? r.effort : "xhigh", model.efforts) : String(r.effort ?? "xhigh"),
      planMode: r.planMode === true,
      agentType: (r.agentType as QueuedMessage["agentType"]) ?? "claude",
      autoMode: r.autoMode !== false,
      fastMode: r.fastMode === true && !!model?.fastMode,
      codexPersonality: typeof r.codexPersonality === "string" ? r.codexPersonality : undefined,
    });
  }
  updateChat(chatId, (chat) => ({ ...chat, queuedMessages: chat.queuedMessages.length ? chat.queuedMessages : messages }));
}
