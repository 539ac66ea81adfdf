// Writing a turn's rows while it streams and when it ends, one write chain per turn.
import { call } from "../bridge/commands";
import { invoke } from "../bridge/transport";
import { finalRowId, resultRowId, stepRowId, userEnvelope, userRowId, FINAL_SEQ } from "./rows";
import { get } from "./store";
import type { Part, ToolResult, Turn } from "./types";

interface Memory {
  parts: Map<number, Part>;
  results: Map<string, ToolResult>;
  chain: Promise<void>;
}

const memory = new Map<string, Memory>();
const failedFinals = new Set<string>();
const chatWrites = new Map<string, Set<Promise<unknown>>>();

function track<T>(chatId: string, p: Promise<T>): Promise<T> {
  let set = chatWrites.get(chatId);
  if (!set) chatWrites.set(chatId, (set = new Set()));
  set.add(p);
  p.finally(() => set!.delete(p)).catch(() => {});
  return p;
}

// Resolves once every write of the chat that started so far has settled.
export async function drainChatWrites(chatId: string): Promise<void> {
  const pending = [...(chatWrites.get(chatId) ?? [])];
  await Promise.allSettled(pending);
}

function memoryOf(turnId: string): Memory {
  let m = memory.get(turnId);
  if (!m) memory.set(turnId, (m = { parts: new Map(), results: new Map(), chain: Promise.resolve() }));
  return m;
}

function append(record: Record<string, unknown>) {
  return call("chat_append_message", record);
}

export function writeUserRow(chatId: string, turn: Turn, extra: Record<string, unknown>, agent?: unknown) {
  return track(
    chatId,
    append({
      id: userRowId(turn.id),
      chatId,
      role: "user",
      content: userEnvelope(turn, agent),
      startedAt: turn.createdAt,
      ...extra,
    }),
  );
}

async function writePartial(chatId: string, turn: Turn): Promise<void> {
  const m = memoryOf(turn.id);
  const partWrites: Promise<unknown>[] = [];
  turn.parts.forEach((part, index) => {
    if (m.parts.get(index) === part) return;
    const before = m.parts.get(index);
    m.parts.set(index, part);
    partWrites.push(
      append({
        id: stepRowId(turn.id, index),
        chatId,
        role: "assistant",
        content: JSON.stringify([part]),
        turnId: turn.id,
        seq: index,
        stepKind: "step",
        startedAt: turn.createdAt,
      }).catch((error) => {
        if (m.parts.get(index) === part) before ? m.parts.set(index, before) : m.parts.delete(index);
        throw error;
      }),
    );
  });
  await Promise.allSettled(partWrites);
  const resultWrites: Promise<unknown>[] = [];
  for (const [id, result] of Object.entries(turn.toolResults)) {
    if (m.results.get(id) === result) continue;
    const before = m.results.get(id);
    m.results.set(id, result);
    resultWrites.push(
      append({
        id: resultRowId(turn.id, id),
        chatId,
        role: "assistant",
        content: JSON.stringify({ content: result.content, isError: result.isError }),
        turnId: turn.id,
        stepKind: "tool_result",
        startedAt: turn.createdAt,
      }).catch((error) => {
        if (m.results.get(id) === result) before ? m.results.set(id, before) : m.results.delete(id);
        throw error;
      }),
    );
  }
  await Promise.allSettled(resultWrites);
  const stale = [...m.parts.keys()].some((i) => i >= turn.parts.length);
  if (stale) {
    await invoke("chat_delete_turn_steps_from", { chatId, turnId: turn.id, count: turn.parts.length });
    for (const i of [...m.parts.keys()]) if (i >= turn.parts.length) m.parts.delete(i);
  }
  const failed = [...partWrites, ...resultWrites].length && (await Promise.allSettled([...partWrites, ...resultWrites])).some((r) => r.status === "rejected");
  if (failed) throw new Error("partial save failed");
}

// Saves the rows of a streaming turn that changed since the last save.
export function savePartial(chatId: string, turn: Turn): Promise<void> {
  const m = memoryOf(turn.id);
  const run = m.chain.then(() => writePartial(chatId, turn));
  m.chain = run.catch((error) => console.warn("[chat-store] partial save failed", error));
  return track(chatId, run);
}

function finalContent(turn: Turn): string {
  const meta: Record<string, unknown> = { modelId: turn.modelId, effort: turn.effort };
  if (turn.status === "error" && turn.errorMessage) meta.error = turn.errorMessage;
  if (turn.plan) meta.plan = turn.plan;
  if (turn.cancelled) meta.cancelled = true;
  if (turn.origin) meta.origin = turn.origin;
  if (turn.sessionActivities?.length) meta.sessionActivities = turn.sessionActivities;
  return JSON.stringify(meta);
}

const delay = (ms: number) => new Promise((r) => setTimeout(r, ms));

// The final save of a finished turn: its remaining rows, then the final row, up to 3 attempts.
export async function saveFinal(chatId: string, turn: Turn): Promise<boolean> {
  for (let attempt = 1; attempt <= 3; attempt++) {
    try {
      if (!get().chats[chatId]) throw new Error("chat was deleted while its final turn was being saved");
      await savePartial(chatId, turn);
      await drainChatWrites(chatId);
      await track(
        chatId,
        append({
          id: finalRowId(turn.id),
          chatId,
          role: "assistant",
          content: finalContent(turn),
          turnId: turn.id,
          seq: FINAL_SEQ,
          stepKind: "final",
          startedAt: turn.createdAt,
          endedAt: turn.endedAt,
          providerMessageId: turn.providerMessageId,
        }),
      );
      const cost = turn.costUsage;
      if (cost) {
        await call("chat_set_message_metrics", {
          messageId: finalRowId(turn.id),
          costUsd: cost.costUsd,
          costStatus: cost.costStatus,
          costPricingVersion: cost.costPricingVersion,
          inputTokens: cost.inputTokens,
          outputTokens: cost.outputTokens,
          cacheReadTokens: cost.cacheReadTokens,
          cacheCreationTokens: cost.cacheCreationTokens,
          durationMs: cost.durationMs,
        });
      }
      memory.delete(turn.id);
      invoke("transcript_digest_refresh", { chatId }).catch(() => {});
      return true;
    } catch (error) {
      console.warn(`[chat-store] final save attempt ${attempt} failed`, error);
      if (attempt < 3) await delay(75 * attempt);
    }
  }
  failedFinals.add(turn.id);
  return false;
}

export function finalSaveFailed(turnId: string): boolean {
  return failedFinals.has(turnId);
}
