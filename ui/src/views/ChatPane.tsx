import { useEffect, useRef } from "react";
import { useChatStore } from "../chat/store";
import { prewarm } from "../highlight/pool";
import { ActivityStrip } from "./Activity";
import { Cards } from "./Cards";
import { Composer } from "./Composer";
import { LinkDialog, LinkedChips } from "./LinkedFolders";
import { TurnView } from "./Transcript";

export function ChatPane({ chatId }: { chatId: string }) {
  const chat = useChatStore((s) => s.chats[chatId]);
  const cwd = useChatStore((s) => (chat ? (s.workspaceCwds[chat.workspaceId] ?? null) : null));
  const end = useRef<HTMLDivElement>(null);
  const lastTurn = chat?.turns[chat.turns.length - 1];
  useEffect(prewarm, []);
  useEffect(() => {
    end.current?.scrollIntoView?.({ block: "end" });
  }, [chat?.turns.length, lastTurn?.parts]);
  if (!chat) return <div className="chat-pane empty">Loading chat…</div>;
  return (
    <div className="chat-pane" data-chat-id={chatId}>
      <div className="transcript" role="log">
        {chat.turns.length === 0 && <div className="empty-chat">Start by describing what you want to build.</div>}
        {chat.setupStatus && <div className="setup-status">Setup: {String(chat.setupStatus.state)}</div>}
        {chat.turns.map((turn, i) => (
          <TurnView key={turn.id} turn={turn} cwd={cwd} chatId={chatId} last={i === chat.turns.length - 1} />
        ))}
        <div ref={end} />
      </div>
      <ActivityStrip chatId={chatId} />
      <Cards chatId={chatId} />
      <LinkedChips workspaceId={chat.workspaceId} />
      <Composer chatId={chatId} />
      <LinkDialog />
    </div>
  );
}
