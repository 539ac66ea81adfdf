import { useEffect, useMemo } from "react";
import { popOut } from "../chat/detached";
import { newChat, openChat, chatsOfWorkspace, createProject, createWorkspace, archiveWorkspace, archiveFailureText, selectWorkspace } from "../chat/workspaces";
import { Archive, ExternalLink, Pin, PinOff, Plus } from "lucide-react";
import { flagsOf, pinWorkspace, pinnedWorkspaces, reorderWorkspaces, workspacesOfProject } from "../chat/sidebar";
import { get, notify, useChatStore } from "../chat/store";
import type { Workspace } from "../chat/types";
import { ChatPane } from "./ChatPane";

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
              {p.name}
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

function ChatTabs({ workspaceId }: { workspaceId: string }) {
  const list = useChatStore((s) => s.chatList);
  const local = useChatStore((s) => s.chats);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const chats = useMemo(() => chatsOfWorkspace(workspaceId), [workspaceId, list, local]);
  const current = useChatStore((s) => s.sessionId);
  const detached = useChatStore((s) => s.detachedChatIds);
  const titles = useChatStore((s) => s.chats);
  return (
    <div className="chat-tabs" role="tablist">
      {chats.map((c) => (
        <div key={c.id} role="tab" aria-selected={c.id === current} className={`chat-tab${c.id === current ? " active" : ""}`}>
          <button onClick={() => void openChat(c.id)}>{titles[c.id]?.title || c.title || "New chat"}</button>
          {detached.includes(c.id) ? (
            <span className="detached-mark">in its own window</span>
          ) : (
            <button className="icon" aria-label="Open in new window" onClick={() => void popOut(c.id)}>
              <ExternalLink size={14} />
            </button>
          )}
        </div>
      ))}
      <button className="icon" aria-label="New chat" onClick={() => newChat(workspaceId)}>
        <Plus size={14} />
      </button>
    </div>
  );
}

export function MainWindow() {
  const active = useChatStore((s) => s.activeWorkspaceId);
  const sessionId = useChatStore((s) => s.sessionId);
  const detached = useChatStore((s) => s.detachedChatIds);
  const hasProjects = useChatStore((s) => s.projects.length > 0);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey && !e.shiftKey && e.key.toLowerCase() === "n") {
        e.preventDefault();
        const ws = get().activeWorkspaceId;
        if (ws) newChat(ws);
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
          <>
            <ChatTabs workspaceId={active} />
            {sessionId && detached.includes(sessionId) ? (
              <div className="chat-pane empty">This chat is open in a separate window.</div>
            ) : sessionId ? (
              <ChatPane chatId={sessionId} />
            ) : null}
          </>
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
