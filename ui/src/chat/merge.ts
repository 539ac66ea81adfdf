// Merging the agent's streamed output into a turn: whole snapshots of the parts and text appends.
import type { Part, ToolResult, Turn } from "./types";

function sameJson(a: unknown, b: unknown): boolean {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}

export function samePart(a: Part, b: Part): boolean {
  if (a.type !== b.type || !sameJson(a.timing, b.timing)) return false;
  switch (a.type) {
    case "text":
    case "thinking":
    case "steer":
      return a.text === (b as typeof a).text;
    case "image": {
      const o = b as typeof a;
      return a.id === o.id && a.path === o.path && a.mediaType === o.mediaType;
    }
    case "tool_use": {
      const o = b as typeof a;
      return a.id === o.id && a.name === o.name && a.subagentModel === o.subagentModel && sameJson(a.input, o.input);
    }
    case "system_notice": {
      const o = b as typeof a;
      return a.id === o.id && a.severity === o.severity && a.label === o.label && a.body === o.body;
    }
    case "todo_list": {
      const o = b as typeof a;
      return a.id === o.id && sameJson(a.items, o.items);
    }
  }
}

export interface Delta {
  parts: Part[];
  replace?: boolean;
  snapshotSequence?: number;
  streamingPartIndex?: number;
}

// The turn after a snapshot of its parts; unchanged parts keep their identity. `null` when the
// snapshot is stale.
export function mergeParts(turn: Turn, delta: Delta): { turn: Turn; changed: boolean } | null {
  const seq = delta.snapshotSequence;
  if (typeof seq === "number" && Number.isInteger(seq) && seq <= (turn.handoffPartsVersion ?? 0)) return null;
  const old = turn.parts;
  let parts: Part[];
  if (delta.parts.length === 0) {
    parts = delta.replace && old.length > 0 ? [] : old;
  } else if (delta.parts.length !== old.length) {
    parts = delta.parts;
  } else {
    parts = delta.parts.map((p, i) => (samePart(old[i], p) ? old[i] : p));
    if (parts.every((p, i) => p === old[i])) parts = old;
  }
  const changed = parts !== old;
  const next: Turn = { ...turn, parts };
  if (typeof seq === "number") next.handoffPartsVersion = seq;
  else if (changed) next.handoffPartsVersion = (turn.handoffPartsVersion ?? 0) + 1;
  if (delta.streamingPartIndex !== undefined) next.streamingPartIndex = delta.streamingPartIndex;
  if (changed) next.retryStatus = null;
  return { turn: next, changed };
}

export interface TextAppend {
  partIndex: number;
  fromLength: number;
  text: string;
  baseSequence?: number;
}

export function appendText(turn: Turn, append: TextAppend): Turn | null {
  if ((append.baseSequence ?? 0) !== (turn.handoffPartsVersion ?? 0)) return null;
  const part = turn.parts[append.partIndex];
  if (!part || (part.type !== "text" && part.type !== "thinking")) return null;
  if (part.text.length !== append.fromLength) return null;
  const parts = turn.parts.slice();
  parts[append.partIndex] = { ...part, text: part.text + append.text };
  return { ...turn, parts, retryStatus: null };
}

const BASE64_RUN = /^[A-Za-z0-9+/=_-]{4096,}$/;

// Tool result text without bulky inline data.
export function cleanToolText(text: string): string {
  let out = text.replace(/data:[\w.+-]+\/[\w.+-]+;base64,[A-Za-z0-9+/=]+/g, (url) => {
    const type = url.slice(5, url.indexOf(";"));
    return `[inline ${type} data URL omitted, ${url.length} chars]`;
  });
  if (BASE64_RUN.test(out)) return `[base64 result omitted, ${out.length} chars]`;
  if (out.length >= 4096) {
    out = out.replace(/"(data|base64)"(\s*:\s*)"([A-Za-z0-9+/=_-]{4096,})"/g, (_m, key, sep, value) => {
      return `"${key}"${sep}"[base64 omitted, ${value.length} chars]"`;
    });
  }
  return out;
}

export function mergeResult(turn: Turn, toolUseId: string, content: unknown, isError: boolean): Turn {
  const stored: ToolResult = { content: typeof content === "string" ? cleanToolText(content) : content, isError };
  return {
    ...turn,
    toolResults: { ...turn.toolResults, [toolUseId]: stored },
    retractedToolIds: (turn.retractedToolIds ?? []).filter((id) => id !== toolUseId),
    retryStatus: null,
  };
}

export function removeResults(turn: Turn, ids: string[]): Turn {
  const toolResults = { ...turn.toolResults };
  for (const id of ids) delete toolResults[id];
  return { ...turn, toolResults, retractedToolIds: [...new Set([...(turn.retractedToolIds ?? []), ...ids])] };
}
