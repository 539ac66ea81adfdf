import { Folder, FolderGit2, X } from "lucide-react";
import { useState } from "react";
import { call } from "../bridge/commands";
import { get, set, useChatStore } from "../chat/store";
import { linkDirectory, linkWorkspace, selectWorkspace, unlinkDirectory, unlinkWorkspace } from "../chat/workspaces";

const lastElement = (path: string) => path.replace(/\/+$/, "").split("/").pop() || path;

// The folders and workspaces linked to a workspace, above the composer.
export function LinkedChips({ workspaceId }: { workspaceId: string }) {
  const workspace = useChatStore((s) => s.workspaces.find((w) => w.id === workspaceId));
  const workspaces = useChatStore((s) => s.workspaces);
  const projects = useChatStore((s) => s.projects);
  if (!workspace) return null;
  const linked = (workspace.linkedWorkspaceIds ?? []).map((id) => workspaces.find((w) => w.id === id)).filter((w) => !!w);
  const folders = workspace.linkedDirectoryPaths ?? [];
  if (!linked.length && !folders.length) return null;
  return (
    <div className="linked-chips">
      {linked.map((w) => {
        const primary = projects.find((p) => p.id === w!.projectId)?.name ?? w!.directoryName ?? w!.name;
        return (
          <span key={w!.id} className="linked-chip" title="The agent here can read and edit files in this linked workspace.">
            <button className="chip-open" aria-label={`Open workspace ${w!.name}`} onClick={() => selectWorkspace(w!.id)}>
              <FolderGit2 size={13} /> {primary} <span className="chip-secondary">{w!.name}</span>
            </button>
            <button className="icon" aria-label={`Unlink ${primary}`} onClick={() => unlinkWorkspace(workspaceId, w!.id)}>
              <X size={12} />
            </button>
          </span>
        );
      })}
      {folders.map((path) => (
        <span key={path} className="linked-chip" title="The agent here can read and edit files in this linked folder.">
          <Folder size={13} /> {lastElement(path)} <span className="chip-secondary">{path}</span>
          <button className="icon" aria-label={`Unlink ${lastElement(path)}`} onClick={() => unlinkDirectory(workspaceId, path)}>
            <X size={12} />
          </button>
        </span>
      ))}
    </div>
  );
}

// The dialog that links folders and other workspaces to a workspace.
export function LinkDialog() {
  const workspaceId = useChatStore((s) => s.linkedDirsDialogWorkspaceId);
  const workspaces = useChatStore((s) => s.workspaces);
  const projects = useChatStore((s) => s.projects);
  const [query, setQuery] = useState("");
  if (!workspaceId) return null;
  const workspace = workspaces.find((w) => w.id === workspaceId);
  if (!workspace) return null;
  const close = () => {
    setQuery("");
    set({ linkedDirsDialogWorkspaceId: null });
    (document.querySelector(".composer-input") as HTMLTextAreaElement | null)?.focus();
  };
  const q = query.trim().toLowerCase();
  const candidates = workspaces.filter((w) => {
    if (w.id === workspaceId || w.state === "archived") return false;
    const project = projects.find((p) => p.id === w.projectId)?.name ?? "";
    return !q || [w.name, w.branch ?? "", w.directoryName ?? "", project].some((t) => t.toLowerCase().includes(q));
  });
  const byProject = new Map<string, typeof candidates>();
  for (const w of candidates) byProject.set(w.projectId, [...(byProject.get(w.projectId) ?? []), w]);
  const linked = new Set(workspace.linkedWorkspaceIds ?? []);
  return (
    <div className="dialog-backdrop" onClick={close}>
      <div className="dialog" role="dialog" aria-label="Link a workspace" onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.key === "Escape" && close()}>
        <input autoFocus placeholder="Search workspaces..." value={query} onChange={(e) => setQuery(e.target.value)} />
        <div className="dialog-group">Directories</div>
        <button
          className="dialog-item"
          onClick={async () => {
            const path = await call<string | null>("pick_folder", { title: "Choose a folder to link", defaultPath: null }).catch(() => null);
            if (path) linkDirectory(workspaceId, path);
          }}
        >
          Browse...
        </button>
        {(workspace.linkedDirectoryPaths ?? []).map((path) => (
          <button key={path} className="dialog-item" onClick={() => unlinkDirectory(workspaceId, path)}>
            {lastElement(path)} <span className="chip-secondary">{path}</span> <span className="dialog-hint">Unlink ↵</span>
          </button>
        ))}
        {[...byProject].map(([projectId, list]) => (
          <div key={projectId}>
            <div className="dialog-group">{get().projects.find((p) => p.id === projectId)?.name ?? "Unknown Project"}</div>
            {list.map((w) => (
              <button key={w.id} className="dialog-item" onClick={() => (linked.has(w.id) ? unlinkWorkspace(workspaceId, w.id) : linkWorkspace(workspaceId, w.id))}>
                {w.name} <span className="chip-secondary">{w.branch ?? w.directoryName}</span>
                <span className="dialog-hint">{linked.has(w.id) ? "Unlink ↵" : "Link ↵"}</span>
              </button>
            ))}
          </div>
        ))}
        {q && candidates.length === 0 && <div className="dialog-empty">No workspaces found</div>}
      </div>
    </div>
  );
}
