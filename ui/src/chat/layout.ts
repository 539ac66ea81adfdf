// The center panel's tab layout of a workspace: tab groups side by side, stored per workspace.

export type Tab = { kind: "chat"; id: string; pinned?: boolean } | { kind: "file"; path: string };
export interface Group {
  type: "group";
  id: string;
  tabs: Tab[];
  activeTabKey: string | null;
}
export interface Split {
  type: "split";
  id: string;
  orientation: "horizontal";
  firstSize: number;
  first: LayoutNode;
  second: LayoutNode;
}
export type LayoutNode = Group | Split;
export interface Layout {
  activeGroupId: string;
  root: LayoutNode;
}

export const MAX_TABS = 100;
export const MAX_DEPTH = 12;
export const STORAGE_KEY = "workspace-center-panel-layout-v1";

export const tabKey = (t: Tab) => (t.kind === "chat" ? `chat:${t.id}` : `file:${t.path}`);
const isPinned = (t: Tab) => t.kind === "chat" && t.pinned === true;

function newId(prefix: string): string {
  const id = typeof crypto !== "undefined" && "randomUUID" in crypto ? crypto.randomUUID() : `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
  return `${prefix}-${id}`;
}

export function group(tabs: Tab[] = [], id = newId("group")): Group {
  return { type: "group", id, tabs, activeTabKey: tabs[0] ? tabKey(tabs[0]) : null };
}

export function groups(node: LayoutNode): Group[] {
  return node.type === "group" ? [node] : [...groups(node.first), ...groups(node.second)];
}

export function allTabs(layout: Layout): Tab[] {
  return groups(layout.root).flatMap((g) => g.tabs);
}

function pinnedFirst(tabs: Tab[]): Tab[] {
  return [...tabs.filter(isPinned), ...tabs.filter((t) => !isPinned(t))];
}

function mapGroups(node: LayoutNode, fn: (g: Group) => Group | null): LayoutNode | null {
  if (node.type === "group") return fn(node);
  const first = mapGroups(node.first, fn);
  const second = mapGroups(node.second, fn);
  if (!first) return second;
  if (!second) return first;
  return { ...node, first, second };
}

// Restores the invariants after a change: empty groups go, active keys and group exist.
export function normalize(layout: Layout): Layout {
  const root =
    mapGroups(layout.root, (g) => {
      if (g.tabs.length === 0) return null;
      const tabs = pinnedFirst(g.tabs);
      const active = tabs.some((t) => tabKey(t) === g.activeTabKey) ? g.activeTabKey : tabKey(tabs[0]);
      return { ...g, tabs, activeTabKey: active };
    }) ?? group();
  const all = groups(root);
  const activeGroupId = all.some((g) => g.id === layout.activeGroupId) ? layout.activeGroupId : all[0].id;
  return { activeGroupId, root };
}

export function emptyLayout(): Layout {
  const g = group();
  return { activeGroupId: g.id, root: g };
}

export function reconcile(layout: Layout | undefined, open: Tab[], preferredKey?: string): Layout {
  const unique = new Map<string, Tab>();
  for (const t of open) if (!unique.has(tabKey(t))) unique.set(tabKey(t), t);
  if (!layout) {
    const tabs = pinnedFirst([...unique.values()]).slice(0, MAX_TABS);
    const g = group(tabs);
    if (preferredKey && tabs.some((t) => tabKey(t) === preferredKey)) g.activeTabKey = preferredKey;
    return { activeGroupId: g.id, root: g };
  }
  const placed = new Set<string>();
  let root = mapGroups(layout.root, (g) => {
    const tabs = g.tabs
      .filter((t) => unique.has(tabKey(t)))
      .map((t) => {
        placed.add(tabKey(t));
        return unique.get(tabKey(t))!;
      });
    return { ...g, tabs };
  });
  let next = normalize({ activeGroupId: layout.activeGroupId, root: root ?? group() });
  const missing = pinnedFirst([...unique.values()].filter((t) => !placed.has(tabKey(t))));
  let count = allTabs(next).length;
  const added: Tab[] = [];
  for (const t of missing) if (count < MAX_TABS) (added.push(t), count++);
  if (added.length) {
    root = mapGroups(next.root, (g) => {
      if (g.id !== next.activeGroupId) return g;
      const active = preferredKey && added.some((t) => tabKey(t) === preferredKey) ? preferredKey : g.activeTabKey;
      return { ...g, tabs: [...g.tabs, ...added], activeTabKey: active ?? tabKey(added[0]) };
    });
    next = normalize({ ...next, root: root! });
  }
  return next;
}

export function openTab(layout: Layout, tab: Tab, groupId?: string): Layout {
  const key = tabKey(tab);
  const holder = groups(layout.root).find((g) => g.tabs.some((t) => tabKey(t) === key));
  if (holder) return activate(layout, holder.id, key);
  if (allTabs(layout).length >= MAX_TABS) return layout;
  const all = groups(layout.root);
  const target = all.find((g) => g.id === groupId) ?? all.find((g) => g.id === layout.activeGroupId) ?? all[0];
  const root = mapGroups(layout.root, (g) => (g.id === target.id ? { ...g, tabs: [...g.tabs, tab], activeTabKey: key } : g))!;
  return normalize({ activeGroupId: target.id, root });
}

export function activate(layout: Layout, groupId: string, key: string): Layout {
  const root = mapGroups(layout.root, (g) => (g.id === groupId ? { ...g, activeTabKey: key } : g))!;
  return normalize({ activeGroupId: groupId, root });
}

export function closeTab(layout: Layout, key: string): Layout {
  const root = mapGroups(layout.root, (g) => {
    const index = g.tabs.findIndex((t) => tabKey(t) === key);
    if (index < 0) return g;
    const tabs = g.tabs.filter((_, i) => i !== index);
    let active = g.activeTabKey;
    if (active === key) active = tabs.length ? tabKey(tabs[Math.min(index, tabs.length - 1)]) : null;
    return tabs.length ? { ...g, tabs, activeTabKey: active } : null;
  });
  return normalize({ activeGroupId: layout.activeGroupId, root: root ?? group() });
}

export function moveWithinGroup(layout: Layout, key: string, toIndex: number): Layout {
  const root = mapGroups(layout.root, (g) => {
    const from = g.tabs.findIndex((t) => tabKey(t) === key);
    if (from < 0) return g;
    const tab = g.tabs[from];
    const pinnedCount = g.tabs.filter(isPinned).length;
    const rest = g.tabs.filter((_, i) => i !== from);
    const [lo, hi] = isPinned(tab) ? [0, pinnedCount - 1] : [pinnedCount - (isPinned(tab) ? 1 : 0), rest.length];
    const index = Math.max(lo, Math.min(hi, toIndex));
    rest.splice(index, 0, tab);
    return { ...g, tabs: rest, activeTabKey: key };
  })!;
  return normalize({ ...layout, root });
}

export function setPinned(layout: Layout, chatId: string, pinned: boolean): Layout {
  const key = `chat:${chatId}`;
  const root = mapGroups(layout.root, (g) => {
    const tab = g.tabs.find((t) => tabKey(t) === key);
    if (!tab || tab.kind !== "chat") return g;
    const others = g.tabs.filter((t) => tabKey(t) !== key);
    const next: Tab = pinned ? { ...tab, pinned: true } : { kind: "chat", id: tab.id };
    const pinnedCount = others.filter(isPinned).length;
    others.splice(pinnedCount, 0, next);
    return { ...g, tabs: others };
  })!;
  return normalize({ ...layout, root });
}

export function split(layout: Layout, key: string, targetGroupId: string, side: "left" | "right"): Layout {
  const source = groups(layout.root).find((g) => g.tabs.some((t) => tabKey(t) === key));
  const tab = source?.tabs.find((t) => tabKey(t) === key);
  if (!source || !tab) return layout;
  if (source.id === targetGroupId && source.tabs.length < 2) return layout;
  if (depthOf(layout.root, targetGroupId) >= MAX_DEPTH) return layout;
  const fresh = group([tab]);
  const without = mapGroups(layout.root, (g) => (g.id === source.id ? { ...g, tabs: g.tabs.filter((t) => tabKey(t) !== key) } : g));
  const replace = (node: LayoutNode): LayoutNode => {
    if (node.type === "group") {
      if (node.id !== targetGroupId) return node;
      const [first, second] = side === "left" ? [fresh, node] : [node, fresh];
      return { type: "split", id: newId("split"), orientation: "horizontal", firstSize: 50, first, second };
    }
    return { ...node, first: replace(node.first), second: replace(node.second) };
  };
  return normalize({ activeGroupId: fresh.id, root: replace(without ?? group()) });
}

function depthOf(node: LayoutNode, id: string, depth = 0): number {
  if (node.type === "group") return node.id === id ? depth : -1;
  return Math.max(depthOf(node.first, id, depth + 1), depthOf(node.second, id, depth + 1));
}

export function resize(layout: Layout, splitId: string, size: number): Layout {
  const value = Math.max(20, Math.min(80, size));
  const walk = (node: LayoutNode): LayoutNode =>
    node.type === "group" ? node : node.id === splitId ? { ...node, firstSize: Math.abs(node.firstSize - value) < 0.01 ? node.firstSize : value } : { ...node, first: walk(node.first), second: walk(node.second) };
  return { ...layout, root: walk(layout.root) };
}

// A stored layout read back: bad nodes dropped, limits applied.
export function readStored(value: unknown): Layout | undefined {
  if (!value || typeof value !== "object") return undefined;
  const seen = new Set<string>();
  let tabs = 0;
  const node = (raw: unknown, depth: number): LayoutNode | null => {
    if (!raw || typeof raw !== "object" || depth > MAX_DEPTH) return null;
    const r = raw as Record<string, unknown>;
    let id = typeof r.id === "string" && !seen.has(r.id) ? r.id : newId(r.type === "split" ? "split" : "group");
    seen.add(id);
    if (r.type === "group") {
      const list: Tab[] = [];
      for (const t of Array.isArray(r.tabs) ? r.tabs : []) {
        if (tabs >= MAX_TABS) break;
        if (t?.kind === "chat" && typeof t.id === "string") list.push(t.pinned === true ? { kind: "chat", id: t.id, pinned: true } : { kind: "chat", id: t.id });
        else if (t?.kind === "file" && typeof t.path === "string") list.push({ kind: "file", path: t.path });
        else continue;
        tabs++;
      }
      return { type: "group", id, tabs: list, activeTabKey: typeof r.activeTabKey === "string" ? r.activeTabKey : null };
    }
    if (r.type === "split") {
      const first = node(r.first, depth + 1);
      const second = node(r.second, depth + 1);
      if (!first || !second) return first ?? second;
      const size = typeof r.firstSize === "number" ? Math.max(20, Math.min(80, r.firstSize)) : 50;
      id = id.startsWith("split") || typeof r.id === "string" ? id : newId("split");
      return { type: "split", id, orientation: "horizontal", firstSize: size, first, second };
    }
    return null;
  };
  const v = value as Record<string, unknown>;
  const root = node(v.root, 0);
  if (!root) return undefined;
  return normalize({ activeGroupId: typeof v.activeGroupId === "string" ? v.activeGroupId : "", root });
}

// A tab keeps its place under a new key (a file moved, or a quick look replaced); an existing tab
// with the new key is closed first.
export function replaceTab(layout: Layout, oldKey: string, tab: Tab): Layout {
  const newKey = tabKey(tab);
  let next = oldKey === newKey ? layout : closeTab(layout, newKey);
  const root = mapGroups(next.root, (g) => {
    const index = g.tabs.findIndex((t) => tabKey(t) === oldKey);
    if (index < 0) return g;
    const old = g.tabs[index];
    const replaced: Tab = tab.kind === "chat" && old.kind === "chat" && old.pinned ? { ...tab, pinned: true } : tab;
    const tabs = g.tabs.slice();
    tabs[index] = replaced;
    return { ...g, tabs, activeTabKey: g.activeTabKey === oldKey ? newKey : g.activeTabKey };
  })!;
  next = normalize({ ...next, root });
  return next;
}
