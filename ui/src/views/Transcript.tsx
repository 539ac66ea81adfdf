import { memo, useState } from "react";
import { forkToNewTab, forkToNewWorkspace, resetToTurn, rollbackChatToTurn } from "../chat/rewind";
import { retryTurn, send } from "../chat/send";
import { get, notify, updateTurn } from "../chat/store";
import { call } from "../bridge/commands";
import { ThumbsDown, ThumbsUp } from "lucide-react";
import { insideShell, invoke } from "../bridge/transport";
import type { Part, Turn } from "../chat/types";
import { Markdown } from "./Markdown";

function PartView({ part, turn, cwd }: { part: Part; turn: Turn; cwd: string | null }) {
  switch (part.type) {
    case "text":
      return <Markdown text={part.text} cwd={cwd} />;
    case "thinking":
      return <details className="thinking"><summary>Thinking</summary><p>{part.text}</p></details>;
    case "steer":
      return <div className="steer">{part.text}</div>;
    case "tool_use": {
      const result = turn.toolResults[part.id];
      return (
        <details className={`tool-use${result?.isError ? " tool-error" : ""}`}>
          <summary>
            {part.name}
            {!result && turn.status === "streaming" ? " …" : ""}
          </summary>
          <pre>{JSON.stringify(part.input, null, 2)}</pre>
          {result && <pre className="tool-result">{typeof result.content === "string" ? result.content : JSON.stringify(result.content, null, 2)}</pre>}
        </details>
      );
    }
    case "system_notice":
      return (
        <div className={`system-notice notice-${part.severity ?? "info"}`}>
          <strong>{part.label}</strong> {part.body}
        </div>
      );
    case "todo_list":
      return <div className="todo-list">{part.items.length} steps</div>;
    case "image":
      return <div className="image-ref">{part.path ?? "image"}</div>;
  }
}

// Giving the rating the turn already has clears it; a rating also goes to the agent's maker.
async function rateTurn(chatId: string, turn: Turn, rating: "up" | "down") {
  const next = turn.rating === rating ? null : rating;
  updateTurn(turn.id, (t) => ({ ...t, rating: next ?? undefined }));
  try {
    await call("chat_set_message_rating", { chatId, messageId: turn.finalRowId ?? `${turn.id}:a:final`, rating: next });
    if (next) await call("rate_message", { chatSessionId: chatId, messageUuid: turn.providerMessageId ?? turn.id, sentiment: next });
  } catch (error) {
    console.warn("[chat-store] rating failed", error);
  }
}

// Copies through the core's clipboard in the application, the page's own elsewhere.
async function copyText(text: string): Promise<void> {
  if (insideShell()) await invoke("clipboard_write_text", { text });
  else await navigator.clipboard.writeText(text);
}

async function editAndSend(chatId: string, turn: Turn, text: string) {
  const running = Object.values(get().chats).some((c) => c.pending);
  if (running && !window.confirm("Interrupt the running turn and roll back?\n\nThe in-flight response will stop and any uncommitted file changes since this message will be undone.")) return;
  try {
    const result = await rollbackChatToTurn(turn.id);
    if (!result.ok) notify("warning", "Rolled back", result.notes);
    await send(chatId, text, turn.attachments ?? [], { preserveComposer: true });
  } catch (error) {
    notify("error", String((error as Error).message ?? error));
  }
}

function TurnActions({ chatId, turn, last }: { chatId: string; turn: Turn; last: boolean }) {
  if (turn.status === "streaming") return null;
  return (
    <div className="turn-actions">
      {turn.parts.some((p) => p.type === "text") && (
        <button
          onClick={() =>
            copyText(turn.parts.map((p) => (p.type === "text" ? p.text : "")).filter(Boolean).join("\n\n")).then(
              () => notify("success", "Copied"),
              (e) => notify("error", String(e.message ?? e)),
            )
          }
        >
          Copy
        </button>
      )}
      {turn.status === "done" && (
        <>
          <button className={`icon${turn.rating === "up" ? " rated" : ""}`} aria-label="Good response" onClick={() => void rateTurn(chatId, turn, "up")}>
            <ThumbsUp size={12} />
          </button>
          <button className={`icon${turn.rating === "down" ? " rated" : ""}`} aria-label="Bad response" onClick={() => void rateTurn(chatId, turn, "down")}>
            <ThumbsDown size={12} />
          </button>
        </>
      )}
      {turn.status === "error" && last && (
        <button onClick={() => void retryTurn(chatId, turn.id)}>Retry</button>
      )}
      {turn.status === "done" && !last && (
        <button
          onClick={async () => {
            notify("info", "Resetting files and chat…");
            const r = await resetToTurn(turn.id).catch((e) => ({ ok: false, warning: String(e.message ?? "Reset failed unexpectedly.") }));
            if (r.ok) notify("success", "Reset. Send a message to continue from here.", r.warning);
            else notify("error", r.warning ?? "Reset failed unexpectedly.");
          }}
        >
          Reset to here
        </button>
      )}
      {turn.status === "done" && (
        <button
          onClick={() =>
            forkToNewTab(turn.id).then(
              () => notify("success", "Forked to a new tab with transcript attached."),
              (e) => notify("error", String(e.message ?? "Couldn't fork to a new tab.")),
            )
          }
        >
          Fork
        </button>
      )}
      {turn.status === "done" && (
        <button
          onClick={() =>
            forkToNewWorkspace(turn.id).then(
              (r) => notify(r.keptDir ? "warning" : "success", "Forked to a new workspace.", r.keptDir ? `Files the restore would have overwritten or removed were kept in ${r.keptDir}.` : undefined),
              (e) => notify("error", String(e.message ?? "Couldn't fork to a new workspace.")),
            )
          }
        >
          Fork to workspace
        </button>
      )}
    </div>
  );
}

export const TurnView = memo(function TurnView({ turn, cwd, chatId, last }: { turn: Turn; cwd: string | null; chatId: string; last: boolean }) {
  const [editing, setEditing] = useState<string | null>(null);
  return (
    <div className="turn" data-turn-id={turn.id} data-status={turn.status}>
      <div className="user-message">
        {editing === null ? (
          <div className="user-text" onDoubleClick={() => turn.status !== "streaming" && setEditing(turn.user)} title="Double-click to edit">
            {turn.user}
          </div>
        ) : (
          <div className="edit-message">
            <textarea aria-label="Edit message" value={editing} onChange={(e) => setEditing(e.target.value)} autoFocus />
            <button onClick={() => setEditing(null)}>Cancel</button>
            <button
              className="primary"
              onClick={() => {
                const text = editing;
                setEditing(null);
                void editAndSend(chatId, turn, text);
              }}
            >
              Send edit
            </button>
          </div>
        )}
        {turn.attachments?.map((a) => (
          <span key={a.id} className="attachment-chip">
            {a.name}
          </span>
        ))}
      </div>
      <div className="assistant">
        {turn.parts.map((part, i) => (
          <PartView key={i} part={part} turn={turn} cwd={cwd} />
        ))}
        {turn.status === "streaming" && turn.parts.length === 0 && <div className="working">Working…</div>}
        {turn.optimisticSteers?.filter((st) => !st.accepted).map((st) => (
          <div key={st.id} className="steer pending-steer">
            {st.text}
          </div>
        ))}
        {turn.retryStatus && <div className="retry-status">{turn.retryStatus}</div>}
        {turn.status === "error" && <div className="turn-error" role="alert">{turn.errorMessage}</div>}
        {turn.interrupted && <div className="turn-interrupted">Interrupted</div>}
      </div>
      <TurnActions chatId={chatId} turn={turn} last={last} />
    </div>
  );
});
