// Sending from a chat window: composer commands, queueing or steering while a turn runs, starting
// a turn, the prompt that goes to the agent, and the queue dispatcher.
import { agentPolicy, call, projectPolicy, resetProvider, sendMessage } from "../bridge/commands";
import { invoke, listen } from "../bridge/transport";
import { fitEffort, modelById, validateModel } from "./models";
import { writeUserRow, drainChatWrites } from "./persist";
import {
  buildPrompt,
  CLAUDE_PASS_THROUGH,
  parseSlash,
  rewriteClaudeCommand,
  titleFromMessage,
  unknownCommandMessage,
} from "./prompt";
import { dequeueMessage, enqueueMessage, ensureChatRow, pauseQueue, restoreQueuedMessage } from "./queue";
import {
  composerOf,
  get,
  markUnread,
  notify,
  projectOf,
  sessionMeta,
  set,
  updateChat,
  updateComposer,
  updateTurn,
  uuid,
  workspaceOf,
} from "./store";
import { dismissPendingElicitation, dismissPendingPermission, failTurn, setPendingInput } from "./turns";
import type { Attachment, PendingElicitation, PendingPermission, QueuedMessage, Turn } from "./types";
import { ensureWorkspaceCwd, linkDirectory, newChat, resolveLinkedDirectoriesInfo } from "./workspaces";

const dispatching = new Map<string, number>();
const DISPATCH_MARK_MS = 600_000;

export function dispatchInFlight(turnId: string): boolean {
  const at = dispatching.get(turnId);
  return at !== undefined && Date.now() - at < DISPATCH_MARK_MS;
}

interface StartOptions {
  chatId: string;
  composerOverride?: Partial<QueuedMessage>;
  preserveComposer?: boolean;
  origin?: Record<string, unknown>;
}

// Appends a new streaming turn to the chat and writes its user row; the turn's id or null.
export async function startTurn(text: string, attachments: Attachment[], options: StartOptions): Promise<string | null> {
  const { chatId } = options;
  const chat = get().chats[chatId];
  if (!chat) {
    console.warn("[chat-store] startTurn: no chat");
    return null;
  }
  if (!workspaceOf(chat.workspaceId)) {
    console.warn("[chat-store] startTurn: no workspace");
    return null;
  }
  const composer = { ...composerOf(chatId), ...options.composerOverride };
  const invalid = validateModel(composer.modelId, chat.agentType);
  if (invalid) {
    notify("error", invalid);
    return null;
  }
  const model = modelById(composer.modelId)!;
  const effort = fitEffort(composer.effort, model.efforts);
  const isFirstTurn = chat.turns.length === 0;
  const turn: Turn = {
    id: uuid(),
    user: text,
    attachments: attachments.length ? attachments : undefined,
    status: "streaming",
    parts: [],
    toolResults: {},
    createdAt: Date.now(),
    modelId: model.id,
    effort,
    isFirstTurn,
    origin: options.origin ? "agent" : undefined,
  };
  const firstUser = chat.turns[0]?.user ?? text;
  const title = chat.title || titleFromMessage(firstUser);
  set((s) => ({ turnOwners: { ...s.turnOwners, [turn.id]: chatId } }));
  updateChat(chatId, (c) => ({
    ...c,
    title,
    turns: [...c.turns, turn],
    pending: true,
    currentTurnId: turn.id,
    runStatus: "working",
    compactionStatus: { state: "idle" },
    setupStatus: null,
  }));
  if (!options.preserveComposer && !options.composerOverride) updateComposer(chatId, { draft: "", attachments: [] });
  dispatching.set(turn.id, Date.now());
  try {
    await call("chat_upsert", {
      id: chatId,
      title,
      mode: get().appMode,
      modelId: model.id,
      effort,
      planMode: composer.planMode,
      fastMode: composer.fastMode && !!model.fastMode,
      autoMode: composer.autoMode,
      workspaceId: chat.workspaceId,
      agentType: chat.agentType,
    });
    updateChat(chatId, (c) => ({ ...c, hasRow: true }));
    await writeUserRow(
      chatId,
      turn,
      {
        titlePrompt: firstUser,
        ...(isFirstTurn ? { firstMessageMode: get().appMode, titleInitialTitle: title } : {}),
      },
      options.origin,
    );
  } catch (error) {
    failTurn(turn.id, String((error as Error).message ?? error));
    return null;
  }
  return turn.id;
}

function latestLocalTurnAt(turns: Turn[], except: string): number | undefined {
  let latest: number | undefined;
  for (const t of turns) {
    if (t.id === except) continue;
    const at = t.endedAt ?? t.createdAt;
    if (latest === undefined || at > latest) latest = at;
  }
  return latest;
}

// Sends the started turn to the agent; any failure fails the turn.
export async function dispatchTurn(chatId: string, turnId: string, text: string, attachments: Attachment[]): Promise<void> {
  try {
    const chat = get().chats[chatId];
    const composer = composerOf(chatId);
    const cwd = await ensureWorkspaceCwd(chat.workspaceId);
    if (!cwd) {
      failTurn(
        turnId,
        "Couldn't open this workspace's folder — its Git worktree failed to prepare (the repo may have moved, lost its checkout, or be mid-operation). Fix the repo and retry.",
      );
      return;
    }
    updateChat(chatId, (c) => ({ ...c, cwd }));
    let prompt = text;
    const slash = parseSlash(text);
    let native = false;
    const session = sessionMeta.get(chatId);
    const sessionKnows = (name: string) => !!session?.slashCommands?.some((c) => c.name === name) || !!session?.skills?.some((c) => c.name === name);
    if (slash && sessionKnows(slash.name)) native = true;
    else if (slash && chat.agentType === "claude") {
      if (!session?.slashCommands?.length && CLAUDE_PASS_THROUGH.includes(slash.name)) native = true;
      else {
        const rewritten = rewriteClaudeCommand(slash.name, slash.rest);
        if (rewritten === null) {
          failTurn(turnId, unknownCommandMessage(slash.name));
          return;
        }
        prompt = rewritten;
      }
    } else if (slash && chat.agentType !== "claude" && !(chat.agentType === "codex" && slash.name === "goal")) {
      const kind = chat.agentType === "acp" ? "OpenCode" : chat.agentType === "codex" ? "Codex" : "Grok";
      failTurn(turnId, `/${slash.name} isn't supported as a ${kind} chat command. Use the slash menu for available commands.`);
      return;
    }
    const linked = await resolveLinkedDirectoriesInfo(chat.workspaceId);
    const fullPrompt = buildPrompt({
      text: prompt,
      attachments,
      provider: chat.agentType,
      native,
      linkedFolders: linked,
    });
    await call("checkpoint_save", { workspacePath: cwd, id: `pre-turn-${chatId}-${turnId}` }).catch((e) =>
      console.warn("checkpointer pre-turn:", e),
    );
    await drainChatWrites(chatId);
    const current = get().chats[chatId]?.turns.find((t) => t.id === turnId);
    if (!current || current.status !== "streaming") return;
    const workspace = workspaceOf(chat.workspaceId);
    const project = projectOf(workspace?.projectId);
    const codex = chat.agentType === "codex";
    const request: Record<string, unknown> = {
      sessionId: turnId,
      chatSessionId: chatId,
      prompt: fullPrompt,
      model: current.modelId,
      effort: current.effort,
      planMode: composer.planMode,
      fastMode: composer.fastMode,
      smoothStreaming: true,
      cwd,
      additionalDirectories: linked?.map((l) => l.path) ?? [],
      projectRoot: project?.path,
      repoRoot: project?.path,
      projectId: project?.id,
      mode: get().appMode,
      needsSystemInstruction: current.isFirstTurn === true,
      providerSessionId: chat.providerSessionId ?? undefined,
      latestLocalTurnAt: latestLocalTurnAt(chat.turns, turnId),
      provider: chat.agentType,
    };
    if (codex) request.codexApprovalMode = composer.autoMode ? "auto" : "ask";
    else {
      request.claudePersonality = "default";
      request.editAutoAccept = composer.autoMode;
      request.chromeEnabled = false;
    }
    if (chat.agentType === "acp") request.acpAgentId = "opencode";
    const custom = get().settings.custom_prompt_general;
    if (typeof custom === "string" && custom) request.customPromptGeneral = custom;
    console.info("[chat-pane] sendMessage", { turnId, chatId, cwd, prompt: fullPrompt.length });
    await sendMessage(request);
  } catch (error) {
    failTurn(turnId, String((error as Error).message ?? error));
  } finally {
    dispatching.delete(turnId);
  }
}

function waitForSidecar<T>(match: (e: Record<string, unknown>) => T | undefined, ms: number, timeoutText: string): Promise<T> {
  return new Promise((resolve, reject) => {
    const stop = listen("sidecar:event", (payload) => {
      const value = match(payload as Record<string, unknown>);
      if (value !== undefined) {
        stop();
        clearTimeout(timer);
        resolve(value);
      }
    });
    const timer = setTimeout(() => {
      stop();
      reject(new Error(timeoutText));
    }, ms);
  });
}

// The composer's own commands; true when the message was handled here.
async function composerCommand(chatId: string, text: string, attachments: Attachment[]): Promise<boolean | string> {
  // "/goal pause" and the like are matched as the command "goal" with its text.
  const slash = parseSlash(text);
  if (!slash) return false;
  const chat = get().chats[chatId];
  const composer = composerOf(chatId);
  const { name, rest } = slash;
  if (name === "clear" && attachments.length === 0) {
    updateComposer(chatId, { draft: "", attachments: [] });
    newChat(chat.workspaceId, chat.agentType, { draft: rest });
    return true;
  }
  if (["plan", "fast", "ultracode", "restart"].includes(name) && (attachments.length === 0 || rest)) {
    if (name === "plan") updateComposer(chatId, { planMode: rest ? true : !composer.planMode });
    if (name === "fast") {
      if (!modelById(composer.modelId)?.fastMode) {
        notify("info", "Fast mode isn't available for this model.");
        return true;
      }
      updateComposer(chatId, { fastMode: rest ? true : !composer.fastMode });
    }
    if (name === "ultracode") {
      if (chat.agentType === "codex") {
        notify("info", "Ultracode is Claude-only.");
        return true;
      }
      updateComposer(chatId, { effort: "ultracode" });
      if (!rest) notify("info", "Ultracode enabled for this chat.");
    }
    if (name === "restart" && chat.hasRow) {
      const requestId = uuid();
      const answer = waitForSidecar(
        (e) => (e.kind === "provider_reset_complete" && e.requestId === requestId ? e : undefined),
        15_000,
        "Sidecar didn't acknowledge provider reset within 15s.",
      );
      try {
        await resetProvider({ requestId, chatSessionId: chatId, provider: chat.agentType ?? "claude", restartOnly: true });
        const result = await answer;
        if (result.ok !== true) throw new Error(String(result.message ?? "Agent teardown was not acknowledged."));
      } catch (error) {
        console.warn(error);
        notify("error", "Agent restart failed. Try again.");
        return true;
      }
      if (!rest) notify("info", "Agent restarting — it respawns on your next message.");
    }
    return rest && !/^\/(plan|fast|ultracode|restart)\b/.test(rest) ? rest : true;
  }
  if (name === "goal" && chat.agentType === "codex") {
    if (attachments.length) {
      notify("info", "Codex goal commands don't support attachments. Remove them, or describe them in the goal.");
      return true;
    }
    if (!rest) {
      notify("info", "Usage: /goal <objective>, or /goal pause, resume, clear.");
      return true;
    }
    if (rest === "edit") {
      notify("info", "Editing in place isn't supported. Send /goal <new objective> to replace the goal.");
      return true;
    }
    if (rest === "pause" || rest === "clear") {
      if (!chat.hasRow) notify("info", "Start a Codex chat before pausing or clearing a goal.");
      else await mutateCodexGoal(chatId, rest);
      return true;
    }
    if (composer.planMode) {
      notify("info", "Exit Plan mode before starting or resuming a Codex goal.");
      return true;
    }
    return false;
  }
  if (name === "remote-control" && attachments.length === 0) {
    if (chat.agentType === "codex") notify("info", "Codex Remote Access is disabled for now.");
    else if (!chat.hasRow) notify("info", "Start a chat first — Claude Remote Control pairs an existing chat.");
    else await toggleRemoteControl(chatId, rest || null);
    return true;
  }
  if (["codex-review", "codex-challenge", "ask-codex", "codex-resume"].includes(name)) {
    if (attachments.length) {
      notify("info", "Codex delegation doesn't support attachments. Remove them, or describe the files in the task text.");
      return true;
    }
    return delegateToCodex(chatId, name, rest);
  }
  if (name === "compact" && !rest && attachments.length === 0) {
    return false;
  }
  if (name === "add-dir" && attachments.length === 0) {
    if (!chat.workspaceId) notify("info", "No active workspace to link into.");
    else if (rest) {
      linkDirectory(chat.workspaceId, rest);
    } else set({ linkedDirsDialogWorkspaceId: chat.workspaceId });
    return true;
  }
  return false;
}

// The composer's send; false when nothing was sent.
export async function send(
  chatId: string,
  text: string,
  attachments: Attachment[],
  options: { preserveComposer?: boolean; followUpBehaviorOverride?: "queue" | "steer" } = {},
): Promise<boolean> {
  const s = get();
  const chat = s.chats[chatId];
  if (!chat) return false;
  const workspace = workspaceOf(chat.workspaceId);
  if (workspace?.state === "archived") {
    notify("info", "Unarchive this workspace to send messages.");
    return false;
  }
  if (!s.detachedChatId && s.detachedChatIds.includes(chatId)) {
    notify("info", "This chat is open in a separate window.");
    return false;
  }
  if (!text.trim() && attachments.length === 0) return false;
  const handled = await composerCommand(chatId, text, attachments);
  if (handled === true) return true;
  const message = typeof handled === "string" ? handled : text;
  if (chat.pending) {
    const behaviour = options.followUpBehaviorOverride ?? (s.settings.follow_up_behavior === "steer" ? "steer" : "queue");
    const invalid = validateModel(composerOf(chatId).modelId, chat.agentType);
    if (invalid) {
      notify("error", invalid);
      return false;
    }
    if (behaviour === "steer" && chat.currentTurnId && !dispatchInFlight(chat.currentTurnId)) {
      const steerId = uuid();
      const turnId = chat.currentTurnId;
      if (!options.preserveComposer) updateComposer(chatId, { draft: "", attachments: [] });
      updateTurn(turnId, (t) => ({ ...t, optimisticSteers: [...(t.optimisticSteers ?? []), { id: steerId, text: message, attachments, accepted: false }] }));
      try {
        await invoke("steer", {
          turnId: chat.currentTurnId,
          chatSessionId: chatId,
          prompt: message,
          images: [],
          provider: chat.agentType,
          steerId,
        });
      } catch (error) {
        updateTurn(turnId, (t) => ({ ...t, optimisticSteers: (t.optimisticSteers ?? []).filter((x) => x.id !== steerId) }));
        notify("error", String((error as Error).message ?? error));
        return false;
      }
      return true;
    }
    enqueueMessage(message, attachments, chatId, options.preserveComposer);
    return true;
  }
  const turnId = await startTurn(message, attachments, { chatId, preserveComposer: options.preserveComposer });
  if (!turnId) return false;
  void dispatchTurn(chatId, turnId, message, attachments);
  return true;
}

// Sends the chat's next queued message when the chat is free.
export async function dispatchQueuedFor(chatId: string, options: { ignorePaused?: boolean } = {}): Promise<void> {
  const chat = get().chats[chatId];
  if (!chat || chat.pending || (chat.queuePausedAt && !options.ignorePaused)) return;
  if (workspaceOf(chat.workspaceId)?.state === "archived") return;
  const next = chat.queuedMessages[0];
  if (!next || composerOf(chatId).editingQueuedId === next.id) return;
  const invalid = validateModel(next.modelId, chat.agentType);
  if (invalid) {
    pauseQueue(chatId);
    notify("error", invalid);
    markUnread(chatId);
    return;
  }
  dequeueMessage(chatId);
  const slash = parseSlash(next.text);
  if (slash && ["clear", "plan", "fast", "ultracode", "restart", "add-dir", "remote-control"].includes(slash.name)) {
    const turnId = await startTurn(next.text, next.attachments, { chatId, composerOverride: next });
    if (turnId) {
      failTurn(
        turnId,
        `/${slash.name} is a composer action and can't run from the queue. Edit or remove this queued message, then run the command directly.`,
      );
      pauseQueue(chatId);
    }
    return;
  }
  const turnId = await startTurn(next.text, next.attachments, { chatId, composerOverride: next, origin: next.origin });
  if (!turnId) {
    restoreQueuedMessage(chatId, next);
    return;
  }
  await dispatchTurn(chatId, turnId, next.text, next.attachments);
  const turn = get().chats[chatId]?.turns.find((t) => t.id === turnId);
  if (turn?.status === "error") {
    pauseQueue(chatId);
    markUnread(chatId);
  }
}

export async function cancelTurn(chatId: string): Promise<void> {
  const chat = get().chats[chatId];
  if (!chat?.currentTurnId) return;
  updateChat(chatId, (c) => ({ ...c, runStatus: "cancelling" }));
  try {
    await invoke("cancel_turn", { sessionId: chat.currentTurnId });
  } catch (error) {
    notify("error", String((error as Error).message ?? error));
  }
}

// ---- answers to the agent's requests --------------------------------------------------------

export async function respondToPermission(chatId: string, permission: PendingPermission, behavior: "allow" | "deny"): Promise<void> {
  dismissPendingPermission(chatId, permission.permissionId);
  try {
    await call("respond_to_permission", { permissionId: permission.permissionId, behavior });
  } catch (error) {
    console.error("[chat-store] respondToPermission failed", error);
    updateChat(chatId, (c) => ({ ...c, pendingPermissions: [permission, ...c.pendingPermissions] }));
  }
}

export async function submitElicitation(chatId: string, elicitation: PendingElicitation, resolution: Record<string, unknown>): Promise<void> {
  dismissPendingElicitation(chatId, elicitation.elicitationId);
  try {
    await call("submit_elicitation", { elicitationId: elicitation.elicitationId, resolution });
  } catch (error) {
    console.error("[chat-store] submitElicitation failed", error);
  }
}

export async function submitUserInputResponse(turnId: string, userInputId: string, resolution: Record<string, unknown>): Promise<void> {
  const found = Object.values(get().chats)
    .flatMap((c) => c.turns)
    .find((t) => t.id === turnId);
  const before = found?.pendingInput;
  if (found) setPendingInput(turnId, null as never);
  try {
    await call("submit_user_input", { turnId, userInputId, resolution });
  } catch (error) {
    console.error("[chat-store] submitUserInput failed", error);
    if (before) setPendingInput(turnId, before);
  }
}

// Drops a failed or unanswered turn so that its message can be sent again.
export async function retryTurn(chatId: string, turnId: string): Promise<void> {
  const turn = get().chats[chatId]?.turns.find((t) => t.id === turnId);
  if (!turn) return;
  updateChat(chatId, (c) => ({ ...c, turns: c.turns.filter((t) => t.id !== turnId) }));
  invoke("chat_delete_turn", { chatId, turnId }).catch((e) => console.error("[chat-store] chatDeleteTurn failed", e));
  await send(chatId, turn.user, turn.attachments ?? [], { preserveComposer: true });
}

export { ensureChatRow };

// The agent's answer to a message sent into its running turn.
export function steerResult(turnId: string, steerId: string, accepted: boolean): void {
  const found = Object.values(get().chats).flatMap((c) => c.turns.map((t) => ({ c, t }))).find((x) => x.t.id === turnId);
  const steer = found?.t.optimisticSteers?.find((s) => s.id === steerId);
  if (!found || !steer) {
    if (!accepted) notify("info", "Couldn't steer because the turn already finished", "Your message is still in the composer. Send it again to start a new turn.");
    return;
  }
  const { c: chat, t: turn } = found;
  if (accepted) {
    updateTurn(turnId, (t) =>
      t.status === "streaming"
        ? { ...t, optimisticSteers: (t.optimisticSteers ?? []).map((s) => (s.id === steerId ? { ...s, accepted: true } : s)), parts: [...t.parts, { type: "steer", text: steer.text }] }
        : { ...t, optimisticSteers: (t.optimisticSteers ?? []).filter((s) => s.id !== steerId) },
    );
    return;
  }
  updateTurn(turnId, (t) => ({ ...t, optimisticSteers: (t.optimisticSteers ?? []).filter((s) => s.id !== steerId) }));
  restoreQueuedMessage(chat.id, {
    id: uuid(),
    text: steer.text,
    attachments: steer.attachments,
    ...(({ modelId, effort, planMode, agentType, autoMode, fastMode }) => ({ modelId, effort, planMode, agentType, autoMode, fastMode }))(composerOf(chat.id)),
  });
  notify("info", "Turn finished before steer landed", "Your message is queued to send next.");
  if (turn.status !== "streaming") void dispatchQueuedFor(chat.id);
}

// ---- Codex goals, Remote Control and delegation --------------------------------------------------

const codexGoals = new Map<string, { objective: string; status: string } | null>();

export async function mutateCodexGoal(chatId: string, action: "pause" | "resume" | "clear"): Promise<boolean> {
  const chat = get().chats[chatId];
  if (!chat || workspaceOf(chat.workspaceId)?.state === "archived") return false;
  const before = codexGoals.get(chatId) ?? null;
  codexGoals.set(chatId, action === "clear" ? null : before ? { ...before, status: action === "pause" ? "paused" : "active" } : null);
  try {
    const cwd = chat.cwd ?? (await ensureWorkspaceCwd(chat.workspaceId));
    const policy = await projectPolicy(workspaceOf(chat.workspaceId)?.projectId);
    await call("mutate_codex_goal", {
      sessionId: chatId,
      action,
      cwd,
      providerSessionId: chat.providerSessionId ?? null,
      codexApprovalMode: composerOf(chatId).autoMode ? "auto" : "ask",
      goalObjective: before?.objective ?? null,
      goalStatus: before?.status ?? null,
      enterpriseDataPrivacy: policy.privacy,
    });
    return true;
  } catch (error) {
    console.error("[chat-store] mutateCodexGoal failed", error);
    codexGoals.set(chatId, before);
    notify("error", String((error as Error).message ?? error));
    return false;
  }
}

const remoteOn = new Set<string>();

export async function toggleRemoteControl(chatId: string, name: string | null): Promise<void> {
  const enabled = !remoteOn.has(chatId);
  const workspace = workspaceOf(get().chats[chatId]?.workspaceId);
  try {
    const policy = await agentPolicy(workspace?.projectId);
    const record: Record<string, unknown> = { chatSessionId: chatId, enabled, enterpriseDataPrivacy: policy.privacy };
    if (enabled && policy.approvals) record.editAutoAccept = false;
    await call("remote_control_set", record);
    await invoke("chat_set_remote_control", { chatId, enabled, name }).catch(() => {});
    if (enabled) remoteOn.add(chatId);
    else remoteOn.delete(chatId);
  } catch (error) {
    notify("error", String((error as Error).message ?? error));
  }
}

const CODEX_PROMPTS: Record<string, (text: string, branch: string) => string> = {
  "codex-review": (text, branch) =>
    `Review the changes in this workspace against ${branch} as an independent reviewer. Report bugs, risky changes and missing tests, most important first.${text ? `\n\nFocus: ${text}` : ""}`,
  "codex-challenge": (text, branch) =>
    `Challenge the implementation in this workspace (compared with ${branch}): question its approach, tradeoffs and assumptions, and propose better alternatives where they exist.${text ? `\n\nFocus: ${text}` : ""}`,
  "ask-codex": (text) => text,
  "codex-resume": (text) => text,
};

async function delegateToCodex(chatId: string, name: string, text: string): Promise<boolean> {
  const chat = get().chats[chatId];
  if (!chat?.hasRow) return notifyDone("Start a chat first.");
  if (chat.agentType !== "claude") return notifyDone("Codex delegation commands work in Claude chats only.");
  if (name === "ask-codex" && !text) return notifyDone("Usage: /ask-codex <task> [--model m] [--effort e] [--background] [--read-only]");
  if (name === "codex-resume" && !text) return notifyDone("Usage: /codex-resume <follow-up>");
  if (chat.pending) return notifyDone("This chat is still running", "Wait for it to finish before delegating to Codex.");
  const status = await invoke<{ connected?: boolean }>("provider_codex_status").catch(() => null);
  if (!status?.connected) return notifyDone("Sign in to OpenAI to delegate to Codex.");
  const workspace = workspaceOf(chat.workspaceId);
  if (!workspace) return notifyDone("Open a workspace first.");
  const cwd = await ensureWorkspaceCwd(workspace.id);
  if (!cwd) return notifyDone("Workspace isn't ready yet. Try again in a moment.");
  const short = text.replace(/\s+/g, " ").trim();
  const shown = short.length > 96 ? short.slice(0, 96) + "…" : short;
  const file = { "codex-review": "Codex review request.md", "codex-challenge": "Codex challenge request.md", "ask-codex": "Codex task.md", "codex-resume": "Codex follow-up.md" }[name]!;
  const message = {
    "codex-review": `Run a Codex review of this workspace's changes @${file}`,
    "codex-challenge": `Have Codex challenge this implementation @${file}`,
    "ask-codex": `Delegate to Codex: "${shown}" @${file}`,
    "codex-resume": `Continue the Codex thread: "${shown}" @${file}`,
  }[name]!;
  const prompt = CODEX_PROMPTS[name](text, workspace.branch ?? "the base branch");
  let attachment: Attachment = { id: uuid(), kind: "paste", name: file, bytes: prompt.length, content: prompt };
  try {
    const base64 = btoa(String.fromCharCode(...new TextEncoder().encode(prompt)));
    const path = await call<string>("fs_write_attachment", { base64, ext: "md", workspaceCwd: cwd, fileName: file });
    attachment = { ...attachment, kind: "file", path, content: "" };
  } catch {
    // the prompt travels inline
  }
  enqueueMessage(message, [attachment], chatId, true);
  void dispatchQueuedFor(chatId);
  return true;
}

function notifyDone(title: string, text?: string): true {
  notify("info", title, text);
  return true;
}
