// The message rows of a turn as the windows write and read them.
import { fitEffort, modelById } from "./models";
import type { Attachment, Part, ToolResult, Turn } from "./types";

export const USER_MARKER = "__KLAVORA_USER_MESSAGE_V1__";
export const FINAL_SEQ = 1_000_000;

export interface Row {
  id: string;
  chatId: string;
  role: "user" | "assistant";
  content: string;
  turnId?: string | null;
  seq?: number | null;
  stepKind?: string | null;
  providerMessageId?: string | null;
  startedAt?: number | null;
  endedAt?: number | null;
  createdAt?: number | string | null;
  toolResults?: string | null;
  isPartial?: boolean | null;
  rating?: string | null;
  [metric: string]: unknown;
}

export const userRowId = (turnId: string) => `${turnId}:user`;
export const stepRowId = (turnId: string, index: number) => `${turnId}:a:${String(index).padStart(6, "0")}`;
export const resultRowId = (turnId: string, toolUseId: string) => `${turnId}:r:${toolUseId}`;
export const finalRowId = (turnId: string) => `${turnId}:a:final`;

function storedAttachment(a: Attachment): Record<string, unknown> {
  const out: Record<string, unknown> = { id: a.id, kind: a.kind, name: a.name, bytes: a.bytes };
  if (a.kind === "file-ref") {
    out.path = a.path;
    if (a.mediaType) out.mediaType = a.mediaType;
    return out;
  }
  if (a.path) out.path = a.path;
  else if (a.kind === "image") out.base64 = a.base64;
  else out.content = a.content;
  if (a.kind === "image") out.mediaType = a.mediaType;
  return out;
}

export function userEnvelope(turn: Pick<Turn, "user" | "attachments" | "modelId" | "effort">, agent?: unknown): string {
  const body: Record<string, unknown> = {
    type: "klavora.user-message",
    version: 1,
    text: turn.user,
    attachments: (turn.attachments ?? []).map(storedAttachment),
    modelId: turn.modelId,
    effort: turn.effort,
  };
  if (agent) {
    body.origin = "agent";
    body.agent = agent;
  }
  return `${USER_MARKER}\n${JSON.stringify(body)}`;
}

const IMAGE_TYPES = ["image/png", "image/jpeg", "image/gif", "image/webp"];
const isText = (v: unknown): v is string => typeof v === "string";
const optText = (v: unknown) => v === undefined || isText(v);

function validAttachment(a: unknown): a is Record<string, unknown> {
  if (!a || typeof a !== "object") return false;
  const r = a as Record<string, unknown>;
  if (!isText(r.name) || typeof r.bytes !== "number" || !Number.isFinite(r.bytes) || r.bytes < 0) return false;
  if (!optText(r.id) || !optText(r.path) || !optText(r.content) || !optText(r.mediaType)) return false;
  switch (r.kind) {
    case "file":
    case "paste":
      return isText(r.content) || (isText(r.path) && r.path.length > 0);
    case "image":
      return isText(r.mediaType) && IMAGE_TYPES.includes(r.mediaType) && (isText(r.path) || isText(r.base64));
    case "file-ref":
      return isText(r.path);
    default:
      return false;
  }
}

export interface DecodedUser {
  text: string;
  attachments: Attachment[];
  modelId?: string;
  effort?: string;
  origin?: string;
}

export function decodeUserContent(content: string): DecodedUser {
  let json: string | null = null;
  if (content.startsWith(USER_MARKER + "\n")) json = content.slice(USER_MARKER.length + 1);
  else if (content.trim().startsWith('{"type":"klavora.user-message"')) json = content.trim();
  if (json === null) return { text: content, attachments: [] };
  try {
    const e = JSON.parse(json);
    if (e?.type !== "klavora.user-message" || e.version !== 1 || !isText(e.text)) throw new Error();
    const list = e.attachments ?? [];
    if (!Array.isArray(list) || !list.every(validAttachment)) throw new Error();
    const attachments = list.map((a: Record<string, unknown>, i: number): Attachment => {
      const out = { ...a, id: isText(a.id) ? a.id : `persisted-attachment-${i}` } as unknown as Attachment;
      if ((a.kind === "file" || a.kind === "paste") && a.path) out.content = "";
      if (a.kind === "image") out.base64 = isText(a.base64) ? `data:${a.mediaType};base64,${a.base64}` : "";
      return out;
    });
    const origin = ["remote", "resume", "agent"].includes(e.origin) ? e.origin : undefined;
    return { text: e.text, attachments, modelId: isText(e.modelId) ? e.modelId : undefined, effort: isText(e.effort) ? e.effort : undefined, origin };
  } catch {
    return { text: content, attachments: [] };
  }
}

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function rowTime(row: Row | undefined): number | undefined {
  if (!row) return undefined;
  if (typeof row.startedAt === "number") return row.startedAt;
  if (typeof row.createdAt === "number") return row.createdAt;
  if (typeof row.createdAt === "string") {
    const t = Date.parse(row.createdAt);
    return Number.isNaN(t) ? undefined : t;
  }
  return undefined;
}

function hasVisibleOutput(parts: Part[]): boolean {
  return parts.some(
    (p) =>
      ((p.type === "text" || p.type === "thinking") && p.text.trim() !== "") ||
      (p.type === "image" && !!p.path) ||
      p.type === "steer" ||
      p.type === "system_notice" ||
      (p.type === "todo_list" && p.items.length > 0),
  );
}

export interface ChatDefaults {
  modelId: string;
  effort: string;
}

// The turns of a chat from its rows, in the order of their user rows.
export function hydrateTurns(rows: Row[], defaults: ChatDefaults): Turn[] {
  const groups = new Map<string, { user?: Row; final?: Row; legacy?: Row; steps: Row[]; results: Row[] }>();
  for (const row of rows) {
    const key =
      row.turnId ?? (row.role === "user" ? row.id.replace(/:user$/, "") : row.id.replace(/:assistant$/, "").split(":")[0]);
    let g = groups.get(key);
    if (!g) groups.set(key, (g = { steps: [], results: [] }));
    if (row.role === "user") g.user = row;
    else if (row.stepKind === "final") g.final = row;
    else if (row.stepKind === "tool_result") g.results.push(row);
    else if (row.stepKind === "step") g.steps.push(row);
    else g.legacy = row;
  }
  const ordered = [...groups.entries()]
    .map(([id, g], index) => ({ id, g, index, time: rowTime(g.user) }))
    .filter((e) => e.g.user)
    .sort((a, b) => (a.time !== undefined && b.time !== undefined && a.time !== b.time ? a.time - b.time : a.index - b.index));
  return ordered.map(({ id, g }) => hydrateOne(id, g, defaults));
}

function hydrateOne(
  id: string,
  g: { user?: Row; final?: Row; legacy?: Row; steps: Row[]; results: Row[] },
  defaults: ChatDefaults,
): Turn {
  const user = decodeUserContent(g.user!.content);
  const start = rowTime(g.user) ?? 0;
  const modelId = user.modelId ?? defaults.modelId;
  const levels = modelById(modelId)?.efforts ?? [defaults.effort];
  const base: Turn = {
    id,
    user: user.text,
    attachments: user.attachments.length ? user.attachments : undefined,
    status: "done",
    parts: [],
    toolResults: {},
    createdAt: start,
    modelId,
    effort: fitEffort(user.effort ?? defaults.effort, levels),
    origin: user.origin,
  };
  if (!g.final && !g.legacy && g.steps.length === 0 && g.results.length === 0) {
    return { ...base, status: "error", errorMessage: "This response never finished. Hit Continue to resume.", endedAt: start };
  }
  if (g.legacy && g.steps.length > 0) {
    console.warn(`[chat-store] hydrate: turn ${id} has BOTH legacy + per-step rows; preferring ${g.final ? "per-step" : "legacy"}`);
  }
  let parts: Part[] = [];
  let results: Record<string, ToolResult> = {};
  let meta: Record<string, unknown> = {};
  let partial: boolean;
  const useLegacy = g.legacy && !(g.final && g.steps.length > 0);
  if (useLegacy) {
    const content = parseJson(g.legacy!.content);
    if (Array.isArray(content)) parts = content as Part[];
    else if (content && typeof content === "object") {
      meta = content as Record<string, unknown>;
      if (Array.isArray(meta.parts)) parts = meta.parts as Part[];
    }
    const r = g.legacy!.toolResults ? parseJson(g.legacy!.toolResults) : undefined;
    if (r && typeof r === "object") results = r as Record<string, ToolResult>;
    partial = g.legacy!.isPartial === true;
  } else {
    if (g.final) meta = (parseJson(g.final.content) as Record<string, unknown>) ?? {};
    for (const step of [...g.steps].sort((a, b) => (a.seq ?? 0) - (b.seq ?? 0))) {
      const value = parseJson(step.content);
      if (Array.isArray(value)) parts.push(...(value as Part[]));
    }
    for (const row of g.results) {
      const value = parseJson(row.content) as ToolResult | undefined;
      if (value) results[row.id.slice(`${id}:r:`.length)] = value;
    }
    partial = !g.final;
  }
  const visible = hasVisibleOutput(parts);
  const tools = parts.some((p) => p.type === "tool_use") || Object.keys(results).length > 0;
  const hasError = typeof meta.error === "string" && meta.error !== "";
  const interrupted = partial && !hasError && parts.length > 0 && (visible || tools);
  const isError =
    hasError || (partial && !interrupted) || (!!useLegacy && !visible && !tools && !meta.plan && !meta.cancelled);
  const turn: Turn = {
    ...base,
    parts,
    toolResults: results,
    status: isError ? "error" : "done",
    interrupted: interrupted || undefined,
    cancelled: meta.cancelled === true || undefined,
    endedAt: rowTime(g.final) ?? (g.final?.endedAt as number | undefined) ?? (interrupted ? undefined : start),
    finalRowId: useLegacy ? `${id}:assistant` : finalRowId(id),
    providerMessageId: (g.final?.providerMessageId as string | undefined) ?? undefined,
  };
  if (typeof g.final?.endedAt === "number") turn.endedAt = g.final.endedAt;
  if (isError) {
    turn.errorMessage = hasError
      ? (meta.error as string)
      : partial
        ? "Stream was interrupted before any response arrived. Hit Continue to resume."
        : "No response was recorded for this turn. Hit Continue to resume.";
  }
  if (meta.plan && typeof meta.plan === "object") turn.plan = meta.plan as Turn["plan"];
  if (typeof meta.modelId === "string") turn.modelId = meta.modelId;
  const rating = g.final?.rating ?? g.legacy?.rating;
  if (rating === "up" || rating === "down") turn.rating = rating;
  return clipTurn(turn);
}

const CLIP_BUDGET = 1_500_000;

function sizeText(chars: number): string {
  return chars >= 1_048_576 ? `${(chars / 1_048_576).toFixed(1)} MB` : `${Math.max(1, Math.round(chars / 1024))} KB`;
}

export function clipText(text: string, remaining: number): { text: string; clipped: boolean } {
  if (text.startsWith("data:")) return { text, clipped: false };
  if (text.length <= 4096 || (text.length <= 20_480 && text.length <= remaining)) return { text, clipped: false };
  const keep = Math.min(20_480, Math.max(4096, remaining));
  const head = Math.floor(keep * 0.8);
  const tail = keep - head;
  const cut = text.length - keep;
  const line = `… [${sizeText(cut)} truncated to save memory — full content is on disk; reload or open the file to view it] …`;
  return { text: `${text.slice(0, head)}\n\n${line}\n\n${text.slice(text.length - tail)}`, clipped: true };
}

// A turn whose texts fit the in-memory budget.
export function clipTurn(turn: Turn): Turn {
  let remaining = CLIP_BUDGET;
  let clipped = false;
  const fit = (text: string) => {
    const r = clipText(text, remaining);
    remaining = Math.max(0, remaining - r.text.length);
    clipped ||= r.clipped;
    return r.text;
  };
  const parts = turn.parts.map((p) => ("text" in p && typeof p.text === "string" ? { ...p, text: fit(p.text) } : p));
  const toolResults: Record<string, ToolResult> = {};
  for (const [id, r] of Object.entries(turn.toolResults)) {
    toolResults[id] = typeof r.content === "string" ? { ...r, content: fit(r.content) } : r;
  }
  return clipped ? { ...turn, parts, toolResults, clipped: true } : turn;
}
