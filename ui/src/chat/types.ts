// The records of the chat store.

export type AgentType = "claude" | "codex" | "grok" | "acp";

export type Part =
  | { type: "text"; text: string; timing?: unknown }
  | { type: "thinking"; text: string; timing?: unknown }
  | { type: "steer"; text: string; timing?: unknown }
  | { type: "image"; id?: string; path?: string; mediaType?: string; timing?: unknown }
  | { type: "tool_use"; id: string; name: string; input?: unknown; subagentModel?: string; timing?: unknown }
  | { type: "system_notice"; id: string; severity?: string; label?: string; body?: string; timing?: unknown }
  | { type: "todo_list"; id: string; items: unknown[]; timing?: unknown };

export interface ToolResult {
  content: unknown;
  isError: boolean;
}

export interface Attachment {
  id: string;
  kind: "file" | "paste" | "image" | "file-ref";
  name: string;
  bytes: number;
  path?: string;
  content?: string;
  base64?: string;
  mediaType?: string;
}

export interface PendingInput {
  userInputId: string;
  prompt?: string;
  questions?: Question[];
  rawInput?: Record<string, unknown>;
}

export interface Question {
  key?: string;
  header?: string;
  question: string;
  options?: { label: string; description?: string; preview?: string }[];
  multiSelect?: boolean;
}

export interface PendingPermission {
  permissionId: string;
  turnId: string;
  toolName: string;
  description?: string;
  toolInput?: unknown;
}

export interface PendingElicitation {
  elicitationId: string;
  turnId: string;
  serverName: string;
  message: string;
  mode?: string;
  schema?: unknown;
  url?: string;
}

export interface Plan {
  plan: string;
  planFilePath?: string;
  inline?: boolean;
  resolved?: boolean;
}

export interface Turn {
  id: string;
  user: string;
  attachments?: Attachment[];
  status: "streaming" | "done" | "error";
  parts: Part[];
  toolResults: Record<string, ToolResult>;
  retractedToolIds?: string[];
  handoffPartsVersion?: number;
  streamingPartIndex?: number;
  pendingInput?: PendingInput | null;
  backgroundTasks?: Record<string, { description?: string }>;
  awaitingBackgroundResume?: boolean;
  cancelled?: boolean;
  interrupted?: boolean;
  errorMessage?: string;
  createdAt: number;
  endedAt?: number;
  retryStatus?: string | null;
  plan?: Plan;
  modelId?: string;
  effort?: string;
  isFirstTurn?: boolean;
  origin?: string;
  postDiff?: unknown[];
  providerMessageId?: string;
  rating?: "up" | "down";
  clipped?: boolean;
  finalRowId?: string;
  costUsage?: Record<string, unknown>;
  sessionActivities?: unknown[];
  // Messages the user sent into the running turn, until the agent confirms them.
  optimisticSteers?: { id: string; text: string; attachments: Attachment[]; accepted: boolean }[];
}

export interface QueuedMessage {
  id: string;
  text: string;
  attachments: Attachment[];
  modelId: string;
  effort: string;
  planMode: boolean;
  agentType: AgentType;
  autoMode: boolean;
  fastMode: boolean;
  codexPersonality?: string;
  acpAgentId?: string;
  origin?: Record<string, unknown>;
}

export interface Chat {
  id: string;
  title: string;
  workspaceId: string;
  agentType: AgentType;
  turns: Turn[];
  loaded: boolean;
  pending: boolean;
  currentTurnId: string | null;
  runStatus: "idle" | "working" | "cancelling";
  cwd?: string;
  providerSessionId?: string | null;
  queuedMessages: QueuedMessage[];
  queuePausedAt?: number | null;
  pendingPermissions: PendingPermission[];
  pendingElicitations: PendingElicitation[];
  hasRow: boolean;
  mode?: string;
  contextTokens?: number;
  compactionStatus?: { state: string; [k: string]: unknown };
  setupStatus?: Record<string, unknown> | null;
}

export interface Composer {
  draft: string;
  attachments: Attachment[];
  modelId: string;
  effort: string;
  agentType: AgentType;
  planMode: boolean;
  fastMode: boolean;
  autoMode: boolean;
  editingQueuedId?: string | null;
  editDraft?: string;
  editAttachments?: Attachment[];
}

export interface Project {
  id: string;
  name: string;
  path?: string;
  slug?: string;
  source?: string;
  appMode?: string;
  icon?: string | null;
}

export interface Workspace {
  id: string;
  projectId: string;
  name: string;
  state: string;
  directoryName?: string;
  branch?: string;
  position?: number;
  pinnedPosition?: number | null;
  linkedWorkspaceIds?: string[];
  linkedDirectoryPaths?: string[];
  updatedAt?: string | number;
  lastActivity?: string | number;
}

export interface ChatSummary {
  id: string;
  workspaceId: string;
  title: string;
  agentType?: AgentType;
  lastUserMessage?: string;
  updatedAt?: string | number;
  messageCount?: number;
}

export interface Notice {
  id: string;
  kind: "info" | "success" | "warning" | "error";
  title: string;
  text?: string;
}
