// The command bridge: one method per core command (the command's name in lower camel case) and the
// decisions the bridge takes on the pages' behalf: enterprise data privacy and tool approvals.
import { emitTo, invoke, listen } from "./transport";

// Commands whose arguments travel as one record under "args".
const ARGS_RECORD = new Set(
  (
    "send_message submit_user_input pick_editor_project editor_usage_drain desktop_notification klavora_cli_set_key " +
    "fuzzy_search_files fs_write_attachment fs_copy_attachment fs_delete_workspace_attachment fs_read_text_attachment " +
    "fs_read_text_file fs_quicklook_thumbnail fs_model_thumbnail fs_write_text_file fs_write_text_file_checked " +
    "image_save_as transcript_save_as start_file_drag set_file_drag_target pty_open pty_open_channel pty_write " +
    "pty_resize pty_mark_active pty_set_flow pty_set_visible pty_reveal_snapshot chat_upsert chat_append_message " +
    "chat_queue_replace chat_set_message_metrics respond_to_permission submit_elicitation mutate_codex_goal " +
    "project_create project_inspect_folder project_open_folder project_clone_repo pick_folder pick_executable_file " +
    "project_reorder config_set_field set_posthog_user_context capture_posthog_event capture_posthog_exception " +
    "project_set_icon project_set_icon_from_image project_refresh_github_icon pick_image_file workspace_reorder " +
    "workspace_reorder_pinned workspace_create workspace_set_mode_scope project_set_mode_scope " +
    "workspace_set_active_chat workspace_set_manual_status workspace_update_derived_status workspace_set_pr_metadata " +
    "setup_run generate_title suggest_branch apply_branch_suggestion checkpoint_save " +
    "checkpoint_diff_summary git_workspace_changes git_file_diff git_revert_file review_comment_add " +
    "review_comment_update scheduled_task_create scheduled_task_update scheduled_run_upsert_skip " +
    "scheduled_task_pause_with_skip scheduled_run_insert scheduled_run_reclaim_targetless git_status_summary " +
    "git_pr_review_threads git_pr_feedback_list git_pr_feedback_sync git_failing_check_logs git_commit_and_push " +
    "git_push git_current_branch git_rename_branch git_pull git_fetch git_list_remote_branches git_list_open_prs " +
    "git_change_target_branch git_continue_on_new_branch git_create_pr_web git_update_pr_metadata git_merge_pr " +
    "git_mark_pr_ready git_enable_auto_merge git_disable_auto_merge git_rerun_failed_checks git_open_in_github " +
    "list_acp_models chat_set_message_rating rate_message warm_agent remote_control_set remote_control_rename " +
    "remote_control_update_mode codex_remote_status codex_remote_set_enabled context_usage session_runtime_status " +
    "usage_limits codex_reset_usage mcp_status mcp_reconnect mcp_toggle mcp_authenticate checkpoint_restore " +
    "checkpoint_restore_preflight checkpoint_fork_preflight chat_truncate_at chat_truncate_after_turn rollback " +
    "reset_provider compact_session"
  ).split(" "),
);

const METHOD_EXCEPTIONS: Record<string, string> = {
  agentRequestRespond: "zem_agent_request_respond",
  fsQuickLookThumbnail: "fs_quicklook_thumbnail",
  setPostHogUserContext: "set_posthog_user_context",
  capturePostHogEvent: "capture_posthog_event",
  capturePostHogException: "capture_posthog_exception",
  providerHasOpenCodeCredentials: "provider_has_opencode_credentials",
  getContextUsage: "context_usage",
  getSessionRuntimeStatus: "session_runtime_status",
};

export function commandForMethod(method: string): string {
  return METHOD_EXCEPTIONS[method] ?? method.replace(/[A-Z]/g, (c) => "_" + c.toLowerCase());
}

export function usesArgsRecord(command: string): boolean {
  return ARGS_RECORD.has(command);
}

// Sends a command with its record in the form the command takes.
export function call<T = unknown>(command: string, record?: Record<string, unknown>): Promise<T> {
  if (record === undefined) return invoke<T>(command);
  return invoke<T>(command, usesArgsRecord(command) ? { args: record } : record);
}

// ---- policies -------------------------------------------------------------------------------

export interface Policy {
  privacy: boolean;
  approvals: boolean;
}

async function readSetting(key: string): Promise<unknown> {
  try {
    const text = await invoke<string | null>("settings_get", { key });
    return text == null ? null : JSON.parse(text);
  } catch {
    return null;
  }
}

export async function projectPolicy(projectId?: string | null): Promise<Policy> {
  if (!projectId) return { privacy: false, approvals: false };
  try {
    const config = await invoke<{ resolved?: Record<string, unknown> }>("config_get_for_project", { projectId });
    return {
      privacy: config?.resolved?.enterpriseDataPrivacy === true,
      approvals: config?.resolved?.toolApprovalsEnabled === true,
    };
  } catch {
    return { privacy: false, approvals: false };
  }
}

export function accountPolicyOf(workspaceId: unknown, cache: unknown): Policy {
  const none = { privacy: false, approvals: false };
  if (!cache || typeof cache !== "object") return none;
  const workspaces = (cache as { workspaces?: unknown }).workspaces;
  if (!Array.isArray(workspaces)) return none;
  const workspace = workspaces.find((w) => w && typeof w === "object" && w.id === workspaceId);
  const settings = workspace?.settings;
  if (!settings || typeof settings !== "object") return none;
  return { privacy: settings.enterprise_data_privacy === true, approvals: settings.requires_tool_approvals === true };
}

export async function accountPolicy(): Promise<Policy> {
  try {
    const [workspaceId, cache] = await Promise.all([
      readSetting("account_workspace_id"),
      readSetting("desktop_auth_account_cache"),
    ]);
    return accountPolicyOf(workspaceId, cache);
  } catch {
    return { privacy: false, approvals: false };
  }
}

export async function agentPolicy(projectId?: string | null): Promise<Policy> {
  const [own, project, account] = await Promise.all([
    readSetting("tool_approvals_enabled"),
    projectPolicy(projectId),
    accountPolicy(),
  ]);
  return {
    privacy: project.privacy || account.privacy,
    approvals: own === true || project.approvals || account.approvals,
  };
}

export type AccountPrivacyState = "on" | "off" | "unknown";

export function accountPrivacyState(cache: unknown, workspaceId?: string | null): AccountPrivacyState {
  if (cache == null && !workspaceId) return "off";
  if (!cache || typeof cache !== "object") return "unknown";
  const c = cache as { workspaces?: unknown; session?: { workspaceId?: unknown } };
  if (!Array.isArray(c.workspaces)) return "unknown";
  const id = workspaceId ?? (typeof c.session?.workspaceId === "string" ? c.session.workspaceId : null);
  if (!id) return "unknown";
  const workspace = c.workspaces.find((w) => w && typeof w === "object" && w.id === id);
  if (!workspace || !workspace.settings || typeof workspace.settings !== "object") return "unknown";
  const flag = workspace.settings.enterprise_data_privacy;
  if (flag === undefined) return "off";
  if (typeof flag === "boolean") return flag ? "on" : "off";
  return "unknown";
}

const MODEL_ALIASES: Record<string, string> = {
  "opencode:google/gemini-3.7-flash": "opencode:google/gemini-3.8-flash",
  "google/gemini-3.7-flash": "google/gemini-3.8-flash",
};

// The turn request as it goes to the core, after the policies of the turn's project.
export function applyTurnPolicy(
  request: Record<string, unknown>,
  policy: Policy,
  options: { aliases: boolean; defaultDirectories: boolean },
): Record<string, unknown> {
  const out: Record<string, unknown> = { ...request };
  if (options.aliases && typeof out.model === "string") out.model = MODEL_ALIASES[out.model] ?? out.model;
  if (options.defaultDirectories && out.additionalDirectories == null) out.additionalDirectories = [];
  delete out.projectId;
  out.enterpriseDataPrivacy = policy.privacy;
  if (policy.approvals) {
    if (out.provider === "codex") {
      out.codexApprovalMode = "ask";
      delete out.editAutoAccept;
    } else {
      out.editAutoAccept = false;
    }
  }
  return out;
}

export async function sendMessage(request: Record<string, unknown>): Promise<unknown> {
  const policy = await agentPolicy(request.projectId as string | undefined);
  return call("send_message", applyTurnPolicy(request, policy, { aliases: true, defaultDirectories: true }));
}

export async function warmAgent(request: Record<string, unknown>): Promise<unknown> {
  const policy = await agentPolicy(request.projectId as string | undefined);
  return call("warm_agent", applyTurnPolicy(request, policy, { aliases: false, defaultDirectories: false }));
}

export async function resetProvider(request: Record<string, unknown>): Promise<unknown> {
  const policy = await projectPolicy(request.projectId as string | undefined);
  const out: Record<string, unknown> = { ...request, enterpriseDataPrivacy: policy.privacy };
  delete out.projectId;
  return call("reset_provider", out);
}

const MCP_REFUSAL = "Enterprise data privacy is enabled; MCP server management is disabled.";

export async function mcpCall(command: string, record: Record<string, unknown>, projectId?: string | null) {
  const [project, account] = await Promise.all([projectPolicy(projectId), accountPolicy()]);
  if (project.privacy || account.privacy) throw new Error(MCP_REFUSAL);
  const out = { ...record };
  if (command === "mcp_status" && out.provider == null) out.provider = "claude";
  return call(command, out);
}

export async function generateTitle(record: Record<string, unknown>, projectId?: string | null) {
  const [project, account] = await Promise.all([projectPolicy(projectId), accountPolicy()]);
  const privacyFallback = project.privacy || account.privacy;
  const hostedTitle = privacyFallback ? {} : await hostedCredentials();
  return call("generate_title", { ...record, privacyFallback, hostedTitle });
}

// ---- hosted-service credentials ------------------------------------------------------------

const PUBLIC_SITE = "https://klavora.example";
const WEB_APP = "https://app.klavora.example";

export interface HostedCredentials {
  apiBaseUrl: string;
  accessToken?: string;
  accessTokenRefreshFailed: boolean;
  workspaceId: string | null;
}

export function apiBase(stored: unknown): string {
  const text = typeof stored === "string" ? stored.trim().replace(/\/+$/, "") : "";
  if (!text) return WEB_APP;
  return text === PUBLIC_SITE ? WEB_APP : text;
}

type Session = Record<string, unknown> & { accessToken?: unknown; refreshToken?: unknown; accessExpiresAt?: unknown };
type Refresh = { session?: Session; retry: boolean };

async function refreshSession(base: string, session: Session, fetcher: typeof fetch): Promise<Refresh> {
  if (typeof session.refreshToken !== "string" || !session.refreshToken.trim()) return { retry: false };
  try {
    const url = new URL("/api/desktop/auth/refresh", base).toString();
    const response = await fetcher(url, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ refreshToken: session.refreshToken }),
      signal: AbortSignal.timeout(30_000),
    });
    if (!response.ok) {
      const s = response.status;
      return { retry: s === 408 || s === 425 || s === 429 || s >= 500 };
    }
    const body = await response.json();
    const t = body?.tokens;
    const s = body?.session;
    const texts = [t?.accessToken, t?.refreshToken, s?.accessExpiresAt, s?.refreshExpiresAt, s?.id];
    if (!texts.every((v) => typeof v === "string")) return { retry: true };
    return {
      retry: false,
      session: {
        ...session,
        accessToken: t.accessToken,
        refreshToken: t.refreshToken,
        accessExpiresAt: s.accessExpiresAt,
        refreshExpiresAt: s.refreshExpiresAt,
        sessionId: s.id,
        workspaceId: typeof s.workspaceId === "string" ? s.workspaceId : null,
      },
    };
  } catch {
    return { retry: true };
  }
}

export async function hostedCredentials(fetcher: typeof fetch = fetch, now = Date.now()): Promise<HostedCredentials> {
  const [stored, sessionValue, accountWorkspace] = await Promise.all([
    readSetting("account_api_base_url"),
    readSetting("desktop_auth_session"),
    readSetting("account_workspace_id"),
  ]);
  const apiBaseUrl = apiBase(stored);
  let session = sessionValue && typeof sessionValue === "object" ? (sessionValue as Session) : null;
  let retry = false;
  const expires = session && typeof session.accessExpiresAt === "string" ? Date.parse(session.accessExpiresAt) : NaN;
  if (session && !(expires - now > 60_000)) {
    const refreshed = await refreshSession(apiBaseUrl, session, fetcher);
    retry = refreshed.retry;
    if (refreshed.session) {
      session = refreshed.session;
      await invoke("settings_set", { key: "desktop_auth_session", value: JSON.stringify(session) }).catch(() => {});
      await invoke("settings_set", {
        key: "account_workspace_id",
        value: JSON.stringify(session.workspaceId ?? null),
      }).catch(() => {});
    } else {
      session = { ...session, accessToken: undefined };
    }
  }
  const token = session && typeof session.accessToken === "string" && session.accessToken.trim() ? session.accessToken : undefined;
  const workspaceId =
    typeof accountWorkspace === "string"
      ? accountWorkspace
      : session && typeof session.workspaceId === "string"
        ? session.workspaceId
        : null;
  return { apiBaseUrl, accessToken: token, accessTokenRefreshFailed: !token && retry, workspaceId };
}

// A method per command: `bridge.chatSetDraft({chatId, draft})` sends `chat_set_draft`.
type Method = (record?: Record<string, unknown>) => Promise<unknown>;
export const bridge: Record<string, Method> = new Proxy({} as Record<string, Method>, {
  get(_target, name: string) {
    return (record?: Record<string, unknown>) => call(commandForMethod(name), record);
  },
});

// ---- request-and-answer exchanges ---------------------------------------------------------------

function randomId(): string {
  return typeof crypto !== "undefined" && "randomUUID" in crypto ? crypto.randomUUID() : `${Date.now()}-${Math.random()}`;
}

// Resets a Codex account's usage; the sidecar answers later with "codex_reset_result".
export function consumeCodexReset(accountId: string, idempotencyKey: string, timeoutMs = 60_000): Promise<unknown> {
  const requestId = randomId();
  return new Promise((resolve, reject) => {
    let done = false;
    const finish = (fn: () => void) => {
      if (done) return;
      done = true;
      stop();
      clearTimeout(timer);
      fn();
    };
    const stop = listen("sidecar:event", (payload) => {
      const e = payload as Record<string, unknown>;
      if (e?.kind !== "codex_reset_result" || e.requestId !== requestId || e.accountId !== accountId) return;
      if (typeof e.error === "string") finish(() => reject(new Error(e.error as string)));
      else if (e.result && typeof e.result === "object" && (e.result as { accountId?: unknown }).accountId === accountId) finish(() => resolve(e.result));
      else finish(() => reject(new Error("Codex returned an invalid reset response.")));
    });
    const timer = setTimeout(
      () => finish(() => reject(new Error("Codex has not confirmed the reset yet. Retry to check the same request."))),
      timeoutMs,
    );
    call("codex_reset_usage", { requestId, accountId, idempotencyKey }).catch((error) => finish(() => reject(error)));
  });
}

// Detached window: asks the main window whether it runs the chat's live turn; null without an
// answer within a second.
export function askMainOwnsLiveTurn(chatId: string): Promise<boolean | null> {
  const requestId = randomId();
  return new Promise((resolve) => {
    const stop = listen("chat-detach:authority-response", (payload) => {
      const p = payload as Record<string, unknown>;
      if (p?.requestId !== requestId || p.chatId !== chatId) return;
      stop();
      clearTimeout(timer);
      resolve(p.mainOwnsLiveTurn === true);
    });
    const timer = setTimeout(() => {
      stop();
      resolve(null);
    }, 1_000);
    emitTo("main", "chat-detach:authority-request", { requestId, chatId }).catch(() => {
      stop();
      clearTimeout(timer);
      resolve(null);
    });
  });
}
