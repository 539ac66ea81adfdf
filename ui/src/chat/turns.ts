// How the store changes a turn as its events arrive: output, tool results, requests, end, failure.
import { appendText, mergeParts, mergeResult, removeResults, type Delta, type TextAppend } from "./merge";
import { saveFinal, savePartial } from "./persist";
import { findTurn, get, set, updateChat, updateTurn } from "./store";
import type { PendingElicitation, PendingInput, PendingPermission, Turn } from "./types";

function isRunning(chatId: string, turnId: string): boolean {
  const chat = get().chats[chatId];
  return !!chat && chat.pending && chat.currentTurnId === turnId;
}

export function mergeAssistantParts(turnId: string, delta: Delta): void {
  const found = findTurn(turnId);
  if (!found) return;
  const merged = mergeParts(found.turn, delta);
  if (!merged) return;
  updateTurn(turnId, () => merged.turn);
  if (delta.replace && isRunning(found.chat.id, turnId)) void savePartial(found.chat.id, merged.turn).catch(() => {});
}

export function appendAssistantText(turnId: string, append: TextAppend): void {
  updateTurn(turnId, (turn) => appendText(turn, append));
}

export function mergeToolResult(turnId: string, toolUseId: string, content: unknown, isError: boolean): void {
  const next = updateTurn(turnId, (turn) => mergeResult(turn, toolUseId, content, isError));
  const found = findTurn(turnId);
  if (next && found && isRunning(found.chat.id, turnId)) void savePartial(found.chat.id, next).catch(() => {});
}

export function removeToolResults(turnId: string, ids: string[]): void {
  updateTurn(turnId, (turn) => removeResults(turn, ids));
}

function dropOwner(turnId: string) {
  set((s) => {
    if (!(turnId in s.turnOwners)) return {};
    const turnOwners = { ...s.turnOwners };
    delete turnOwners[turnId];
    return { turnOwners };
  });
}

function settle(turnId: string, fn: (turn: Turn) => Turn): Turn | undefined {
  const found = findTurn(turnId);
  if (!found) return undefined;
  const next = fn(found.turn);
  updateChat(found.chat.id, (c) => {
    const current = c.currentTurnId === turnId;
    return {
      ...c,
      turns: c.turns.map((t) => (t.id === turnId ? next : t)),
      pending: current ? false : c.pending,
      currentTurnId: current ? null : c.currentTurnId,
      runStatus: current ? "idle" : c.runStatus,
      pendingPermissions: c.pendingPermissions.filter((p) => p.turnId !== turnId),
      pendingElicitations: c.pendingElicitations.filter((p) => p.turnId !== turnId),
    };
  });
  dropOwner(turnId);
  void saveFinal(found.chat.id, next);
  return next;
}

export function endTurn(turnId: string, opts: { cancelled: boolean; leftRunningBackgroundTasks?: boolean }): Turn | undefined {
  return settle(turnId, (turn) => {
    const backgrounded = !!opts.leftRunningBackgroundTasks && !opts.cancelled;
    return {
      ...turn,
      status: "done",
      endedAt: Date.now(),
      pendingInput: null,
      backgroundTasks: backgrounded ? turn.backgroundTasks : undefined,
      awaitingBackgroundResume: backgrounded || undefined,
      cancelled: opts.cancelled || undefined,
    };
  });
}

export function failTurn(turnId: string, message: string): Turn | undefined {
  return settle(turnId, (turn) => ({
    ...turn,
    status: "error",
    errorMessage: message,
    endedAt: Date.now(),
    pendingInput: null,
    backgroundTasks: undefined,
  }));
}

// A turn that the agent no longer runs although no end arrived: closed as interrupted.
export function reconcileInterruptedTurn(turnId: string): boolean {
  const found = findTurn(turnId);
  if (!found || found.turn.status !== "streaming") return false;
  settle(turnId, (turn) => ({ ...turn, status: "done", interrupted: true, endedAt: Date.now(), pendingInput: null }));
  return true;
}

export function setPendingInput(turnId: string, input: PendingInput): void {
  updateTurn(turnId, (turn) => ({ ...turn, pendingInput: input }));
}

export function dismissPendingInput(turnId: string, userInputId: string): void {
  updateTurn(turnId, (turn) => (turn.pendingInput?.userInputId === userInputId ? { ...turn, pendingInput: null } : turn));
}

export function setPendingPermission(chatId: string, permission: PendingPermission): boolean {
  const chat = get().chats[chatId];
  if (!chat || chat.pendingPermissions.some((p) => p.permissionId === permission.permissionId)) return false;
  updateChat(chatId, (c) => ({ ...c, pendingPermissions: [...c.pendingPermissions, permission] }));
  return true;
}

export function dismissPendingPermission(chatId: string, permissionId: string): void {
  updateChat(chatId, (c) => ({ ...c, pendingPermissions: c.pendingPermissions.filter((p) => p.permissionId !== permissionId) }));
}

export function setPendingElicitation(chatId: string, elicitation: PendingElicitation): boolean {
  const chat = get().chats[chatId];
  if (!chat || chat.pendingElicitations.some((p) => p.elicitationId === elicitation.elicitationId)) return false;
  updateChat(chatId, (c) => ({ ...c, pendingElicitations: [...c.pendingElicitations, elicitation] }));
  return true;
}

export function dismissPendingElicitation(chatId: string, elicitationId: string): void {
  updateChat(chatId, (c) => ({ ...c, pendingElicitations: c.pendingElicitations.filter((p) => p.elicitationId !== elicitationId) }));
}

export function hasPendingRequest(chatId: string): boolean {
  const chat = get().chats[chatId];
  if (!chat) return false;
  return chat.pendingPermissions.length > 0 || chat.pendingElicitations.length > 0 || chat.turns.some((t) => !!t.pendingInput);
}
