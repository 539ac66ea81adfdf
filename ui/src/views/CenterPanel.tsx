import { Bell, BellOff, Columns2, ExternalLink, FileText, History as HistoryIcon, Pin, PinOff, Plus, X } from "lucide-react";
import { setMuted } from "../chat/sounds";
import { useEffect, useState } from "react";
import { call } from "../bridge/commands";
import { popOut } from "../chat/detached";
import { groups, tabKey, type Group, type LayoutNode, type Tab } from "../chat/layout";
import { set, useChatStore } from "../chat/store";
import { activateTab, closeTabOf, closedChatsOf, fileTabs, pinChatTab, reconcileWorkspace, reopenChat, splitTab } from "../chat/tabs";
import { newChat, openChat } from "../chat/workspaces";
import { ChatPane } from "./ChatPane";

function FileView({ path }: { path: string }) {
  const [text, setText] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    setText(null);
    setError(null);
    call<string | { content?: string }>("fs_read_text_file", { path, maxBytes: 2_000_000 }).then(
      (r) => live && setText(typeof r === "string" ? r : (r?.content ?? "")),
      (e) => live && setError(String(e.message ?? e)),
    );
    return () => {
      live = false;
    };
  }, [path]);
  return (
    <div className="file-view" data-path={path}>
      <div className="file-path">{path}</div>
      {error ? <div className="file-error" role="alert">{error}</div> : <pre className="file-text">{text ?? "Loading…"}</pre>}
    </div>
  );
}

function MuteButton({ chatId, workspaceId }: { chatId: string; workspaceId: string }) {
  const muted = useChatStore((s) => s.settings[`notification_mute:chat:${chatId}`] === true);
  const byWorkspace = useChatStore((s) => s.settings[`notification_mute:workspace:${workspaceId}`] === true);
  if (byWorkspace)
    return (
      <button className="icon" disabled aria-label="Notifications muted by workspace">
        <BellOff size={12} />
      </button>
    );
  return (
    <button className="icon" aria-label={muted ? "Unmute notifications" : "Mute notifications"} onClick={() => void setMuted("chat", chatId, !muted)}>
      {muted ? <BellOff size={12} /> : <Bell size={12} />}
    </button>
  );
}

function TabButton({ workspaceId, tab, group, title }: { workspaceId: string; tab: Tab; group: Group; title: string }) {
  const key = tabKey(tab);
  const active = group.activeTabKey === key;
  const detached = useChatStore((s) => tab.kind === "chat" && s.detachedChatIds.includes(tab.id));
  return (
    <div role="tab" aria-selected={active} className={`chat-tab${active ? " active" : ""}`}>
      <button
        onClick={() => {
          activateTab(workspaceId, tab, group.id);
          if (tab.kind === "chat") void openChat(tab.id);
        }}
      >
        {tab.kind === "file" && <FileText size={12} />} {title}
      </button>
      {tab.kind === "chat" && (
        <button className="icon" aria-label={tab.pinned ? "Unpin tab" : "Pin tab"} onClick={() => pinChatTab(workspaceId, tab.id, !tab.pinned)}>
          {tab.pinned ? <PinOff size={12} /> : <Pin size={12} />}
        </button>
      )}
      {tab.kind === "chat" && <MuteButton chatId={tab.id} workspaceId={workspaceId} />}
      {tab.kind === "chat" && !detached && (
        <button className="icon" aria-label="Open in new window" onClick={() => void popOut(tab.id)}>
          <ExternalLink size={12} />
        </button>
      )}
      {group.tabs.length > 1 && (
        <button className="icon" aria-label="Split right" onClick={() => splitTab(workspaceId, key, "right")}>
          <Columns2 size={12} />
        </button>
      )}
      <button className="icon" aria-label="Close tab" onClick={() => closeTabOf(workspaceId, key)}>
        <X size={12} />
      </button>
    </div>
  );
}

function History({ workspaceId }: { workspaceId: string }) {
  const [open, setOpen] = useState(false);
  useChatStore((s) => s.flagsVersion);
  const closed = closedChatsOf(workspaceId);
  if (!closed.length) return null;
  return (
    <span className="history">
      <button className="icon" aria-label="Chat history" onClick={() => setOpen(!open)}>
        <HistoryIcon size={14} />
      </button>
      {open && (
        <div className="history-menu" role="menu">
          {closed.map((c) => (
            <button
              key={c.id}
              role="menuitem"
              onClick={() => {
                setOpen(false);
                reopenChat(c.id);
                void openChat(c.id);
              }}
            >
              {c.title || "Untitled"}
            </button>
          ))}
        </div>
      )}
    </span>
  );
}

function GroupView({ workspaceId, group, focused }: { workspaceId: string; group: Group; focused: boolean }) {
  const chats = useChatStore((s) => s.chats);
  const list = useChatStore((s) => s.chatList);
  const detached = useChatStore((s) => s.detachedChatIds);
  const active = group.tabs.find((t) => tabKey(t) === group.activeTabKey);
  const titleOf = (t: Tab) =>
    t.kind === "file" ? (t.path.split("/").pop() ?? t.path) : chats[t.id]?.title || list.find((c) => c.id === t.id)?.title || "New chat";
  return (
    <div className={`tab-group${focused ? " focused" : ""}`} onMouseDown={() => set((s) => ({ layouts: { ...s.layouts, [workspaceId]: { ...s.layouts[workspaceId], activeGroupId: group.id } } }))}>
      <div className="chat-tabs" role="tablist">
        {group.tabs.map((t) => (
          <TabButton key={tabKey(t)} workspaceId={workspaceId} tab={t} group={group} title={titleOf(t)} />
        ))}
        <button className="icon" aria-label="New chat" onClick={() => newChat(workspaceId)}>
          <Plus size={14} />
        </button>
        <History workspaceId={workspaceId} />
      </div>
      {active?.kind === "file" && <FileView path={active.path} />}
      {active?.kind === "chat" &&
        (detached.includes(active.id) ? (
          <div className="chat-pane empty">This chat is open in a separate window.</div>
        ) : (
          <ChatPane chatId={active.id} />
        ))}
    </div>
  );
}

function NodeView({ workspaceId, node, activeGroupId }: { workspaceId: string; node: LayoutNode; activeGroupId: string }) {
  if (node.type === "group") return <GroupView workspaceId={workspaceId} group={node} focused={node.id === activeGroupId} />;
  return (
    <div className="split">
      <div className="split-side" style={{ flexBasis: `${node.firstSize}%` }}>
        <NodeView workspaceId={workspaceId} node={node.first} activeGroupId={activeGroupId} />
      </div>
      <div className="split-side" style={{ flexBasis: `${100 - node.firstSize}%` }}>
        <NodeView workspaceId={workspaceId} node={node.second} activeGroupId={activeGroupId} />
      </div>
    </div>
  );
}

// The workspace's chats and files as tabs in side-by-side groups.
export function CenterPanel({ workspaceId }: { workspaceId: string }) {
  const layout = useChatStore((s) => s.layouts[workspaceId]);
  const sessionId = useChatStore((s) => s.sessionId);
  const list = useChatStore((s) => s.chatList);
  const chats = useChatStore((s) => s.chats);
  useChatStore((s) => s.flagsVersion);
  const openFiles = fileTabs().open[workspaceId]?.length;
  useEffect(() => {
    reconcileWorkspace(workspaceId, sessionId ? `chat:${sessionId}` : undefined);
  }, [workspaceId, sessionId, list, chats, openFiles]);
  // A chat made current elsewhere (sidebar, new chat) comes to the front.
  useEffect(() => {
    if (sessionId && chats[sessionId]?.workspaceId === workspaceId) activateTab(workspaceId, { kind: "chat", id: sessionId });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [workspaceId, sessionId]);
  if (!layout) return null;
  const anyTab = groups(layout.root).some((g) => g.tabs.length > 0);
  if (!anyTab)
    return (
      <div className="chat-pane empty">
        <button className="primary" onClick={() => newChat(workspaceId)}>
          New chat
        </button>
      </div>
    );
  return <NodeView workspaceId={workspaceId} node={layout.root} activeGroupId={layout.activeGroupId} />;
}
