import { useEffect } from "react";
import { groups, tabKey } from "../chat/layout";
import { activateTab, closeTabOf } from "../chat/tabs";
import { openChat, newChat, createProject, createWorkspace, archiveWorkspace, archiveFailureText, selectWorkspace } from "../chat/workspaces";
import {
  Anchor, Archive, Box, Camera, Clapperboard, Code, Compass, Feather, Film, Flame, Folder, Gem, Globe, Heart, Leaf, Music, Palette, Pin,
  PinOff, Plus, Rocket, Sparkles, Star, Terminal, Zap, type LucideIcon,
} from "lucide-react";
import { flagsOf, pinWorkspace, pinnedWorkspaces, reorderWorkspaces, workspacesOfProject } from "../chat/sidebar";
import { get, notify, useChatStore } from "../chat/store";
import type { Workspace } from "../chat/types";
import { CenterPanel } from "./CenterPanel";

function WorkspaceRow({ workspace, active, unread, pinned }: { workspace: Workspace; active: boolean; unread: boolean; pinned: boolean }) {
  return (
    <div
      className={`workspace${active ? " active" : ""}`}
      draggable
      onDragStart={(e) => e.dataTransfer.setData("application/x-klavora-workspace", workspace.id)}
      onDragOver={(e) => {
        if (e.dataTransfer.types.includes("application/x-klavora-workspace")) e.preventDefault();
      }}
      onDrop={(e) => {
        const moved = e.dataTransfer.getData("application/x-klavora-workspace");
        if (!moved || moved === workspace.id) return;
        e.preventDefault();
        const all = get().workspaces.filter((w) => w.projectId === workspace.projectId).sort((a, b) => (a.position ?? 0) - (b.position ?? 0));
        if (!all.some((w) => w.id === moved)) return;
        const ids = all.map((w) => w.id).filter((id) => id !== moved);
        ids.splice(ids.indexOf(workspace.id), 0, moved);
        void reorderWorkspaces(workspace.projectId, ids);
      }}
    >
      <button className="workspace-name" onClick={() => selectWorkspace(workspace.id)}>
        {workspace.name}
        {workspace.state !== "ready" && <span className="workspace-state"> · {workspace.state}</span>}
        {unread && <span className="unread-dot" aria-label="unread" />}
      </button>
      <button className="icon" aria-label={pinned ? `Unpin ${workspace.name}` : `Pin ${workspace.name}`} onClick={() => void pinWorkspace(workspace.id, !pinned)}>
        {pinned ? <PinOff size={14} /> : <Pin size={14} />}
      </button>
      <button
        className="icon"
        aria-label={`Archive ${workspace.name}`}
        onClick={() => {
          notify("info", "Archiving workspace…");
          archiveWorkspace(workspace.id, "safe").then(
            () => notify("success", "Workspace archived"),
            (e) => notify("error", archiveFailureText(String(e.message ?? e))),
          );
        }}
      >
        <Archive size={14} />
      </button>
    </div>
  );
}

const ICONS: Record<string, LucideIcon> = {
  clapperboard: Clapperboard, film: Film, camera: Camera, music: Music, sparkles: Sparkles, palette: Palette, rocket: Rocket,
  code: Code, terminal: Terminal, box: Box, leaf: Leaf, flame: Flame, globe: Globe, star: Star, heart: Heart, zap: Zap,
  anchor: Anchor, compass: Compass, feather: Feather, gem: Gem,
};

function ProjectIcon({ icon, name }: { icon?: string | null; name: string }) {
  if (icon?.startsWith("lucide:")) {
    const Icon = ICONS[icon.slice(7)];
    if (Icon) return <Icon size={13} className="project-icon" />;
  }
  if (icon?.startsWith("monogram:"))
    return (
      <span className="project-monogram" style={{ background: icon.slice(9) }}>
        {name.trim().charAt(0).toUpperCase()}
      </span>
    );
  return <Folder size={13} className="project-icon" />;
}

function Sidebar() {
  const projects = useChatStore((s) => s.projects);
  useChatStore((s) => s.workspaces);
  useChatStore((s) => s.flagsVersion);
  const active = useChatStore((s) => s.activeWorkspaceId);
  const unread = useChatStore((s) => s.unreadChats);
  const chatList = useChatStore((s) => s.chatList);
  const pinned = flagsOf("pinned");
  const hidden = flagsOf("hiddenProjects");
  const isUnread = (w: Workspace) => !!flagsOf("manualUnread")[w.id] || chatList.some((c) => c.workspaceId === w.id && unread[c.id]);
  const row = (w: Workspace) => <WorkspaceRow key={w.id} workspace={w} active={w.id === active} unread={isUnread(w)} pinned={!!pinned[w.id]} />;
  const pinnedList = pinnedWorkspaces();
  return (
    <nav className="sidebar" aria-label="Projects">
      <div className="sidebar-header">
        <span className="product">Klavora</span>
        <button
          onClick={() => {
            const name = window.prompt("Project name", "New project");
            if (name?.trim()) void createProject(name.trim());
          }}
        >
          New project
        </button>
      </div>
      {pinnedList.length > 0 && (
        <div className="project pinned-section">
          <div className="project-name">Pinned</div>
          {pinnedList.map(row)}
        </div>
      )}
      {projects
        .filter((p) => !hidden[p.id])
        .map((p) => (
          <div key={p.id} className="project">
            <div className="project-name">
              <span>
                <ProjectIcon icon={p.icon} name={p.name} /> {p.name}
              </span>
              <button className="icon" aria-label={`New workspace in ${p.name}`} onClick={() => void createWorkspace(p.id)}>
                <Plus size={14} />
              </button>
            </div>
            {workspacesOfProject(p.id)
              .filter((w) => !pinned[w.id])
              .map(row)}
          </div>
        ))}
    </nav>
  );
}

export function MainWindow() {
  const active = useChatStore((s) => s.activeWorkspaceId);
  const hasProjects = useChatStore((s) => s.projects.length > 0);
  useEffect(() => {
    // Ctrl+N a new chat, Ctrl+W closes the current tab, Ctrl+PageUp/PageDown move between tabs.
    const onKey = (e: KeyboardEvent) => {
      const ws = get().activeWorkspaceId;
      if (!ws || !e.ctrlKey || e.altKey) return;
      if (!e.shiftKey && e.key.toLowerCase() === "n") {
        e.preventDefault();
        newChat(ws);
        return;
      }
      const layout = get().layouts[ws];
      const group = layout && groups(layout.root).find((g) => g.id === layout.activeGroupId);
      if (!group?.activeTabKey) return;
      if (!e.shiftKey && e.key.toLowerCase() === "w") {
        e.preventDefault();
        closeTabOf(ws, group.activeTabKey);
        const next = get().layouts[ws];
        const left = next && groups(next.root).find((g) => g.id === next.activeGroupId)?.activeTabKey;
        if (left?.startsWith("chat:")) void openChat(left.slice(5));
        return;
      }
      if (e.key === "PageDown" || e.key === "PageUp") {
        e.preventDefault();
        const index = group.tabs.findIndex((t) => tabKey(t) === group.activeTabKey);
        const tab = group.tabs[(index + (e.key === "PageDown" ? 1 : -1) + group.tabs.length) % group.tabs.length];
        activateTab(ws, tab, group.id);
        if (tab.kind === "chat") void openChat(tab.id);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  return (
    <div className="main-window">
      <Sidebar />
      <main className="center">
        {active ? (
          <CenterPanel workspaceId={active} />
        ) : (
          <div className="welcome">
            <h1>Welcome to Klavora</h1>
            <p>{hasProjects ? "Choose a workspace on the left." : "Create a project to start working with an agent."}</p>
            {!hasProjects && <button className="primary" onClick={() => void createProject("My project")}>Create a project</button>}
          </div>
        )}
      </main>
    </div>
  );
}
