import { CheckCircle2, CircleDashed, Loader2, XCircle } from "lucide-react";
import { useMemo } from "react";
import { itemsOfTurn, progressCards, turnsForActivity } from "../chat/activity";
import { get, useChatStore } from "../chat/store";
import { openFile } from "../chat/tabs";

const ICONS = { pending: CircleDashed, in_progress: Loader2, completed: CheckCircle2, failed: XCircle } as const;

// Progress cards of the running turn and the media the chat produced.
export function ActivityStrip({ chatId }: { chatId: string }) {
  const turns = useChatStore((s) => s.chats[chatId]?.turns);
  const { cards, artifacts } = useMemo(() => {
    const picked = turnsForActivity(turns ?? []);
    const running = picked.filter((t) => t.status === "streaming");
    return {
      cards: running.flatMap(progressCards).slice(0, 3),
      artifacts: picked.flatMap(itemsOfTurn).filter((i) => i.category === "artifact").slice(0, 8),
    };
  }, [turns]);
  if (!cards.length && !artifacts.length) return null;
  return (
    <div className="activity-strip">
      {cards.map((card) => (
        <div key={card.id} className="progress-card">
          <div className="card-title">{card.title}</div>
          {card.items.map((item, i) => {
            const Icon = ICONS[item.status];
            return (
              <div key={i} className={`progress-item progress-${item.status}`}>
                <Icon size={12} /> {item.text}
              </div>
            );
          })}
        </div>
      ))}
      {artifacts.length > 0 && (
        <div className="artifacts" aria-label="Artifacts">
          {artifacts.map((a) => (
            <button
              key={a.id}
              className="artifact"
              onClick={() => {
                const ws = get().chats[chatId]?.workspaceId;
                if (ws && a.path) openFile(ws, a.path);
              }}
            >
              {a.title}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
