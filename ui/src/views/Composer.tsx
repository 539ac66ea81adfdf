import { useEffect, useMemo, useRef, useState } from "react";
import { call } from "../bridge/commands";
import { commandOptions, mentionOptions, menuQuery, type ComposerCommand, type MentionOption, type MentionSources, type SessionCommands } from "../chat/menus";
import { MODELS, modelById } from "../chat/models";
import { beginEditQueuedMessage, cancelQueuedEdit, commitQueuedEdit, removeQueuedMessage, reorderQueuedMessages, resumeQueue } from "../chat/queue";
import { cancelTurn, send } from "../chat/send";
import { primeChime, primeNotifications } from "../chat/sounds";
import { Pencil, X } from "lucide-react";
import { close as closeChat } from "./chatActions";
import { composerOf, get, notify, sessionMeta, updateComposer, useChatStore, uuid } from "../chat/store";
import type { Attachment } from "../chat/types";

function readBase64(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ""));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

// A file dropped or pasted into the composer is written into the workspace's attachments folder.
async function attachFile(chatId: string, file: File): Promise<Attachment | null> {
  const chat = get().chats[chatId];
  const cwd = chat ? get().workspaceCwds[chat.workspaceId] : undefined;
  const dot = file.name.lastIndexOf(".");
  const ext = dot > 0 ? file.name.slice(dot + 1) : "bin";
  try {
    const base64 = await readBase64(file);
    const path = await call<string>("fs_write_attachment", { base64, ext, workspaceCwd: cwd ?? null, fileName: file.name || null });
    const image = ["image/png", "image/jpeg", "image/gif", "image/webp"].includes(file.type);
    return image
      ? { id: uuid(), kind: "image", name: file.name || `paste.${ext}`, bytes: file.size, path, mediaType: file.type }
      : { id: uuid(), kind: "file", name: file.name, bytes: file.size, path };
  } catch (error) {
    notify("error", "Could not attach the file.", String((error as Error).message ?? error));
    return null;
  }
}

export function Composer({ chatId }: { chatId: string }) {
  const composer = useChatStore((s) => s.composers[chatId]) ?? composerOf(chatId);
  const chat = useChatStore((s) => s.chats[chatId]);
  const [caret, setCaret] = useState(0);
  const [selected, setSelected] = useState(0);
  const [hidden, setHidden] = useState(false);
  const textarea = useRef<HTMLTextAreaElement>(null);
  const agent = chat?.agentType ?? "claude";
  const menu = hidden ? null : menuQuery(composer.draft, caret);
  const options = useMemo(() => {
    if (menu?.kind !== "command") return [];
    const session = (sessionMeta.get(chatId) ?? {}) as SessionCommands;
    return commandOptions(
      {
        provider: agent,
        planMode: composer.planMode,
        fastMode: composer.fastMode,
        fastModeAllowed: !!modelById(composer.modelId)?.fastMode,
        klavoraMode: get().appMode === "klavora",
        codexDelegationAvailable: true,
        acpPlanModeAvailable: false,
      },
      session,
      [],
      menu.query,
    ).map((o) => ({ ...o.command, header: o.header }));
  }, [menu?.kind, menu?.query, agent, composer.planMode, composer.fastMode, composer.modelId, chatId]);

  const [sources, setSources] = useState<MentionSources>({ plans: [], agents: [], files: [] });
  const searchCounter = useRef(0);
  const mentionQuery = menu?.kind === "mention" ? menu.query : null;
  useEffect(() => {
    if (mentionQuery === null || !chat) return;
    const cwd = get().workspaceCwds[chat.workspaceId];
    if (!cwd) return;
    const mine = ++searchCounter.current;
    void call<{ title: string; relPath: string }[]>("list_plans", { cwd })
      .catch(() => [])
      .then((plans) => mine === searchCounter.current && setSources((s) => ({ ...s, plans: Array.isArray(plans) ? plans : [] })));
    void call<{ name: string; description?: string }[]>("list_local_agents", { cwd })
      .catch(() => [])
      .then((agents) => mine === searchCounter.current && setSources((s) => ({ ...s, agents: Array.isArray(agents) ? agents : [] })));
    if (!mentionQuery) {
      setSources((s) => ({ ...s, files: [] }));
      return;
    }
    const timer = setTimeout(() => {
      void call<{ relPath: string; isDir?: boolean }[]>("fuzzy_search_files", { root: cwd, query: mentionQuery, limit: 12, includeDirs: true })
        .catch(() => [])
        .then((files) => mine === searchCounter.current && setSources((s) => ({ ...s, files: Array.isArray(files) ? files : [] })));
    }, 80);
    return () => clearTimeout(timer);
  }, [mentionQuery, chat?.workspaceId]);
  const mentions: MentionOption[] = mentionQuery === null ? [] : mentionOptions(agent, mentionQuery, sources);

  const pickMention = (option: MentionOption) => {
    if (!menu) return;
    const draft = composer.draft;
    const next = draft.slice(0, menu.start) + option.insert + " " + draft.slice(caret);
    updateComposer(chatId, { draft: next });
    setHidden(false);
  };

  const submit = async () => {
    primeChime();
    void primeNotifications();
    const text = composer.draft;
    const attachments = composer.attachments;
    if (!text.trim() && attachments.length === 0) return;
    await send(chatId, text, attachments);
  };

  const pick = (command: ComposerCommand & { header?: string }) => {
    setHidden(false);
    if (command.effect === "insert") {
      updateComposer(chatId, { draft: `/${command.name} ` });
      return;
    }
    updateComposer(chatId, { draft: "" });
    if (command.effect === "send") void send(chatId, command.text ?? `/${command.name}`, []);
    if (command.effect === "toggle-plan") updateComposer(chatId, { planMode: !composer.planMode });
    if (command.effect === "toggle-fast") updateComposer(chatId, { fastMode: !composer.fastMode });
    if (command.effect === "set-effort-ultracode") {
      updateComposer(chatId, { effort: "ultracode" });
      notify("info", "Ultracode enabled for this chat.");
    }
    if (command.effect === "restart-agent") {
      void closeChat(chatId);
      notify("info", "Agent restarting — it respawns on your next message.");
    }
    if (command.effect === "pick-linked-directory") void send(chatId, "/add-dir", []);
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLTextAreaElement>) => {
    if (mentions.length) {
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        setSelected((selected + (e.key === "ArrowDown" ? 1 : -1) + mentions.length) % mentions.length);
        return;
      }
      if (e.key === "Enter" || e.key === "Tab") {
        e.preventDefault();
        pickMention(mentions[Math.min(selected, mentions.length - 1)]);
        return;
      }
      if (e.key === "Escape") {
        e.preventDefault();
        setHidden(true);
        return;
      }
    }
    if (options.length) {
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        const step = e.key === "ArrowDown" ? 1 : -1;
        setSelected((selected + step + options.length) % options.length);
        return;
      }
      if (e.key === "Enter" || e.key === "Tab") {
        e.preventDefault();
        pick(options[Math.min(selected, options.length - 1)]);
        return;
      }
      if (e.key === "Escape") {
        e.preventDefault();
        setHidden(true);
        return;
      }
    }
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void submit();
    }
    if (e.key === "Escape" && chat?.pending) void cancelTurn(chatId);
  };

  const addFiles = async (files: FileList | File[]) => {
    const added: Attachment[] = [];
    for (const file of Array.from(files)) {
      const a = await attachFile(chatId, file);
      if (a) added.push(a);
    }
    if (added.length) updateComposer(chatId, { attachments: [...composerOf(chatId).attachments, ...added] });
  };

  const providerModels = MODELS.filter((m) => m.provider === agent);
  return (
    <div
      className="composer"
      onDragOver={(e) => {
        if (e.dataTransfer.types.includes("Files")) e.preventDefault();
      }}
      onDrop={(e) => {
        if (!e.dataTransfer.files.length) return;
        e.preventDefault();
        void addFiles(e.dataTransfer.files);
      }}
    >
      {chat && chat.queuedMessages.length > 0 && (
        <div className="queue">
          {chat.queuePausedAt && (
            <div className="queue-paused">
              Queue paused <button onClick={() => resumeQueue(chatId)}>Resume</button>
            </div>
          )}
          {chat.queuedMessages.map((m) => (
            <div
              key={m.id}
              className={`queued-message${composer.editingQueuedId === m.id ? " editing" : ""}`}
              draggable
              onDragStart={(e) => e.dataTransfer.setData("application/x-klavora-queued", m.id)}
              onDragOver={(e) => {
                if (e.dataTransfer.types.includes("application/x-klavora-queued")) e.preventDefault();
              }}
              onDrop={(e) => {
                const from = e.dataTransfer.getData("application/x-klavora-queued");
                if (from) reorderQueuedMessages(chatId, from, m.id);
              }}
            >
              <span>{m.text}</span>
              <button className="icon" aria-label="Edit queued message" onClick={() => beginEditQueuedMessage(chatId, m.id)}>
                <Pencil size={12} />
              </button>
              <button className="icon" aria-label="Remove queued message" onClick={() => void removeQueuedMessage(chatId, m.id)}>
                <X size={12} />
              </button>
            </div>
          ))}
        </div>
      )}
      {options.length > 0 && (
        <div className="command-menu" role="listbox">
          {options.map((o, i) => (
            <div key={o.name}>
            {o.header && <div className="menu-header">{o.header}</div>}
            <div
              role="option"
              aria-selected={i === selected}
              className={`menu-option${i === selected ? " selected" : ""}`}
              onMouseDown={(e) => {
                e.preventDefault();
                pick(o);
              }}
            >
              <span className="menu-name">/{o.name}</span>
              {o.argumentHint && <span className="menu-hint"> {o.argumentHint}</span>}
              <span className="menu-description">{o.description}</span>
            </div>
            </div>
          ))}
        </div>
      )}
      {mentions.length > 0 && (
        <div className="command-menu" role="listbox" aria-label="Mentions">
          {mentions.map((o, i) => (
            <div key={o.key}>
              {o.header && <div className="menu-header">{o.header}</div>}
              <div
                role="option"
                aria-selected={i === selected}
                className={`menu-option${i === selected ? " selected" : ""}`}
                onMouseDown={(e) => {
                  e.preventDefault();
                  pickMention(o);
                }}
              >
                <span className="menu-name">{o.primary}</span>
                {o.badge && <span className="menu-badge">{o.badge}</span>}
                {o.secondary && <span className="menu-description">{o.secondary}</span>}
              </div>
            </div>
          ))}
        </div>
      )}
      {composer.attachments.length > 0 && (
        <div className="attachments">
          {composer.attachments.map((a) => (
            <span key={a.id} className="attachment-chip">
              {a.name}
              <button aria-label={`Remove ${a.name}`} onClick={() => updateComposer(chatId, { attachments: composer.attachments.filter((x) => x.id !== a.id) })}>
                ×
              </button>
            </span>
          ))}
        </div>
      )}
      {composer.editingQueuedId ? (
        <div className="queue-edit">
          <textarea
            className="composer-input"
            aria-label="Queued message text"
            autoFocus
            value={composer.editDraft ?? ""}
            onChange={(e) => updateComposer(chatId, { editDraft: e.target.value })}
            onKeyDown={(e) => {
              if (e.key === "Enter" && !e.shiftKey) {
                e.preventDefault();
                commitQueuedEdit(chatId);
              }
              if (e.key === "Escape") cancelQueuedEdit(chatId);
            }}
          />
          <div className="composer-bar">
            <span className="spacer" />
            <button onClick={() => cancelQueuedEdit(chatId)}>Cancel</button>
            <button className="primary" onClick={() => commitQueuedEdit(chatId)}>
              Save
            </button>
          </div>
        </div>
      ) : null}
      <textarea
        hidden={!!composer.editingQueuedId}
        ref={textarea}
        className="composer-input"
        aria-label="Message"
        placeholder={chat?.pending ? "Queue a follow-up…" : "Ask the agent…"}
        autoFocus
        value={composer.draft}
        onChange={(e) => {
          updateComposer(chatId, { draft: e.target.value });
          setCaret(e.target.selectionStart);
          setSelected(0);
          setHidden(false);
        }}
        onSelect={(e) => setCaret((e.target as HTMLTextAreaElement).selectionStart)}
        onKeyDown={onKeyDown}
        onPaste={(e) => {
          const files = Array.from(e.clipboardData.files);
          if (files.length) {
            e.preventDefault();
            void addFiles(files);
          }
        }}
      />
      <div className="composer-bar">
        <select aria-label="Model" value={composer.modelId} onChange={(e) => updateComposer(chatId, { modelId: e.target.value })}>
          {providerModels.map((m) => (
            <option key={m.id} value={m.id}>
              {m.label}
            </option>
          ))}
        </select>
        <label className="toggle">
          <input type="checkbox" checked={composer.planMode} onChange={(e) => updateComposer(chatId, { planMode: e.target.checked })} /> Plan
        </label>
        <span className="spacer" />
        {chat?.pending && (
          <button className="stop" onClick={() => void cancelTurn(chatId)}>
            Stop
          </button>
        )}
        <button className="send primary" aria-label="Send" onClick={() => void submit()}>
          Send
        </button>
      </div>
    </div>
  );
}
