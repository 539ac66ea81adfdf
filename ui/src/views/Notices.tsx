import { dismissNotice, useChatStore } from "../chat/store";

export function Notices() {
  const notices = useChatStore((s) => s.notices);
  return (
    <div className="notices" aria-live="polite">
      {notices.map((n) => (
        <div key={n.id} className={`notice notice-${n.kind}`} role={n.kind === "error" ? "alert" : "status"}>
          <div className="notice-title">{n.title}</div>
          {n.text && <div className="notice-text">{n.text}</div>}
          <button className="notice-close" aria-label="Dismiss" onClick={() => dismissNotice(n.id)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
