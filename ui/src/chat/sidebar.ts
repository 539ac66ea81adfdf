// The sidebar's order, pins and flags: changed at once in the window and stored through the core
// behind earlier writes, without a slower older write undoing a newer change.
import { call } from "../bridge/commands";
import { invoke } from "../bridge/transport";
import { get, notify, set } from "./store";
import type { Workspace } from "./types";
import { refreshWorkspaces } from "./workspaces";

export type Flag = "pinned" | "manualUnread" | "focus" | "hiddenProjects" | "hiddenWorkspaces";

export const FLAGS: Record<Flag, { storage: string; setting: string }> = {
  pinned: { storage: "klavora-pinned-workspaces", setting: "pinned_workspaces" },
  manualUnread: { storage: "klavora-manual-unread-workspaces", setting: "manual_unread_workspaces" },
  focus: { storage: "klavora-focus-workspaces", setting: "focus_workspaces" },
  hiddenProjects: { storage: "klavora-hidden-projects", setting: "hidden_projects" },
  hiddenWorkspaces: { storage: "klavora-hidden-workspaces", setting: "hidden_workspaces" },
};

export type FlagMap = Record<string, true>;

// Only entries whose value is exactly true count.
export function cleanFlags(value: unknown): FlagMap {
  const out: FlagMap = {};
  if (value && typeof value === "object" && !Array.isArray(value))
    for (const [k, v] of Object.entries(value)) if (v === true) out[k] = true;
  return out;
}

const flags: Record<Flag, FlagMap> = { pinned: {}, manualUnread: {}, focus: {}, hiddenProjects: {}, hiddenWorkspaces: {} };
const writes = new Map<string, Promise<unknown>>();
let version = 0;

function chain(key: string, job: () => Promise<unknown>): Promise<unknown> {
  const next = (writes.get(key) ?? Promise.resolve()).then(job, job);
  writes.set(key, next.catch(() => {}));
  return next;
}

export function flagsOf(flag: Flag): FlagMap {
  return flags[flag];
}

// Local copies first; the settings' values replace them once the settings are read.
export function loadFlags(settings: Record<string, unknown>): void {
  for (const [flag, where] of Object.entries(FLAGS) as [Flag, (typeof FLAGS)[Flag]][]) {
    let local: unknown = null;
    try {
      local = JSON.parse(localStorage.getItem(where.storage) ?? "null");
    } catch {
      local = null;
    }
    flags[flag] = cleanFlags(where.setting in settings ? settings[where.setting] : local);
  }
  set({ flagsVersion: ++version });
}

export function setFlag(flag: Flag, id: string, on: boolean): void {
  const map = { ...flags[flag] };
  if (on) map[id] = true;
  else delete map[id];
  flags[flag] = map;
  try {
    localStorage.setItem(FLAGS[flag].storage, JSON.stringify(map));
  } catch {
    // the setting below is what counts
  }
  set({ flagsVersion: ++version });
  void chain(FLAGS[flag].setting, () =>
    invoke("settings_set", { key: FLAGS[flag].setting, value: JSON.stringify(map) }).catch((e) => console.error(`[chat-store] persist ${FLAGS[flag].setting} failed`, e)),
  );
}

export function pinnedWorkspaces(): Workspace[] {
  return get()
    .workspaces.filter((w) => flags.pinned[w.id] && w.state !== "archived")
    .sort((a, b) => (a.pinnedPosition ?? 0) - (b.pinnedPosition ?? 0) || a.id.localeCompare(b.id));
}

// The pinned section becomes exactly `orderedIds`; a failed write puts the last stored order back.
export async function reorderPinned(orderedIds: string[]): Promise<boolean> {
  const before = { ...flags.pinned };
  const positions = new Map(get().workspaces.map((w) => [w.id, w.pinnedPosition]));
  const mine = ++version;
  set({ flagsVersion: mine });
  flags.pinned = Object.fromEntries(orderedIds.map((id) => [id, true as const]));
  set((s) => ({ workspaces: s.workspaces.map((w) => ({ ...w, pinnedPosition: orderedIds.includes(w.id) ? orderedIds.indexOf(w.id) : null })) }));
  try {
    localStorage.setItem(FLAGS.pinned.storage, JSON.stringify(flags.pinned));
  } catch {
    // best effort
  }
  try {
    await chain("pinned", () => call("workspace_reorder_pinned", { orderedIds }));
    void chain(FLAGS.pinned.setting, () => invoke("settings_set", { key: FLAGS.pinned.setting, value: JSON.stringify(flags.pinned) }).catch(() => {}));
    return true;
  } catch (error) {
    if (mine === version) {
      flags.pinned = before;
      set({ flagsVersion: ++version });
      set((s) => ({ workspaces: s.workspaces.map((w) => ({ ...w, pinnedPosition: positions.get(w.id) ?? null })) }));
      try {
        localStorage.setItem(FLAGS.pinned.storage, JSON.stringify(before));
      } catch {
        // best effort
      }
      throw error;
    }
    return false;
  }
}

export async function pinWorkspace(id: string, pin: boolean): Promise<void> {
  const current = pinnedWorkspaces().map((w) => w.id).filter((x) => x !== id);
  try {
    await reorderPinned(pin ? [id, ...current] : current);
  } catch (error) {
    notify("error", pin ? "Could not pin workspace" : "Could not unpin workspace", String((error as Error).message ?? error));
  }
}

// Moves a workspace within its project; the whole order is stored in one write.
export async function reorderWorkspaces(projectId: string, orderedIds: string[]): Promise<void> {
  const mine = ++version;
  set((s) => ({ workspaces: s.workspaces.map((w) => (w.projectId === projectId && orderedIds.includes(w.id) ? { ...w, position: orderedIds.indexOf(w.id) } : w)) }));
  try {
    await chain(`project:${projectId}`, () => call("workspace_reorder", { projectId, orderedIds }));
  } catch (error) {
    if (mine === version) await refreshWorkspaces();
    notify("error", "Could not reorder workspaces", String((error as Error).message ?? error));
  }
}

export function workspacesOfProject(projectId: string): Workspace[] {
  return get()
    .workspaces.filter((w) => w.projectId === projectId && w.state !== "archived" && !flags.hiddenWorkspaces[w.id])
    .sort((a, b) => (a.position ?? 0) - (b.position ?? 0));
}
