import { useEffect, useMemo } from "react";
import { popOut } from "../chat/detached";
import { newChat, openChat, chatsOfWorkspace, createProject, createWorkspace, archiveWorkspace, archiveFailureText, selectWorkspace } from "../chat/workspaces";
import { get, notify, useChatStore } from "../chat/store";
import { ChatPane } from "./ChatPane";

function Sidebar() {
  const projects = useChatStore((s) => s.projects);
  const workspaces = useChatStore((s) => s.workspaces);
  const active = useChatStore((s) => s.activeWorkspaceId);
  const unread = useChatStore((s) => s.unreadChats);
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
      {projects.map((p) => (
        <div key={p.id} className="project">
          <div className="project-name">
            {p.name}
            <button aria-label={`New workspace in ${p.name}`} onClick={() => void createWorkspace(p.id)}>
              +
            </button>
          </div>
          {workspaces
            .filter((w) => w.projectId === p.id && w.state !== "archived")
            .map((w) => (
              <div key={w.id} className={`workspace${w.id === active ? " active" : ""}`}>
                <button className="workspace-name" onClick={() => selectWorkspace(w.id)}>
                  {w.name}
                  {w.state !== "ready" && <span className="workspace-state"> · {w.state}</span>}
                  {chatsOfWorkspace(w.id).some((c) => unread[c.id]) && <span className="unread-dot" aria-label="unread" />}
                </button>
                <button
                  className="archive"
                  aria-label={`Archive ${w.name}`}
                  onClick={() =>
                    archiveWorkspace(w.id, "safe").then(
                      () => notify("success", "Workspace archived"),
                      (e) => notify("error", archiveFailureText(String(e.message ?? e))),
                    )
                  }
                >
                  ⌫
                </button>
              </div>
            ))}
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
            <button aria-label="Open in new window" onClick={() => void popOut(c.id)}>
              ⧉
            </button>
          )}
        </div>
      ))}
      <button aria-label="New chat" onClick={() => newChat(workspaceId)}>
        +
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
