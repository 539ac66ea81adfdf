import { memo } from "react";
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

export const TurnView = memo(function TurnView({ turn, cwd }: { turn: Turn; cwd: string | null }) {
  return (
    <div className="turn" data-turn-id={turn.id} data-status={turn.status}>
      <div className="user-message">
        <div className="user-text">{turn.user}</div>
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
        {turn.retryStatus && <div className="retry-status">{turn.retryStatus}</div>}
        {turn.status === "error" && <div className="turn-error" role="alert">{turn.errorMessage}</div>}
        {turn.interrupted && <div className="turn-interrupted">Interrupted</div>}
      </div>
    </div>
  );
});
