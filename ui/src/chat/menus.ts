// The composer's command and mention menus: the built-in commands and the fuzzy ranking.
import type { AgentType } from "./types";

export interface Match {
  positions: number[];
  score: number;
}

const SEPARATORS = " -_/.:";

export function fuzzyMatch(text: string, query: string): Match | null {
  const q = query.trim().toLowerCase();
  if (!q) return { positions: [], score: 0 };
  const t = text.toLowerCase();
  const positions: number[] = [];
  let score = 0;
  let from = 0;
  for (const ch of q) {
    const at = t.indexOf(ch, from);
    if (at < 0) return null;
    score += 1;
    if (positions.length && at === positions[positions.length - 1] + 1) score += 2;
    if (at === 0 || SEPARATORS.includes(t[at - 1])) score += 2;
    positions.push(at);
    from = at + 1;
  }
  return { positions, score };
}

export function rank<T>(items: T[], query: string, key: (item: T) => string): { item: T; match: Match }[] {
  const q = query.trim();
  if (!q) return items.map((item) => ({ item, match: { positions: [], score: 0 } }));
  return items
    .map((item, index) => ({ item, index, match: fuzzyMatch(key(item), q) }))
    .filter((e): e is { item: T; index: number; match: Match } => e.match !== null)
    .sort((a, b) => {
      const ea = key(a.item).toLowerCase() === q.toLowerCase();
      const eb = key(b.item).toLowerCase() === q.toLowerCase();
      if (ea !== eb) return ea ? -1 : 1;
      if (a.match.score !== b.match.score) return b.match.score - a.match.score;
      if (key(a.item).length !== key(b.item).length) return key(a.item).length - key(b.item).length;
      return a.index - b.index;
    })
    .map(({ item, match }) => ({ item, match }));
}

export type Effect = "send" | "insert" | "toggle-plan" | "toggle-fast" | "restart-agent" | "pick-linked-directory" | "set-effort-ultracode";

export interface ComposerCommand {
  name: string;
  description: string;
  argumentHint?: string;
  effect: Effect;
  text?: string;
}

export interface CommandContext {
  provider: AgentType;
  planMode: boolean;
  fastMode: boolean;
  fastModeAllowed: boolean;
  klavoraMode: boolean;
  codexDelegationAvailable: boolean;
  acpPlanModeAvailable: boolean;
}

export function builtInCommands(c: CommandContext): ComposerCommand[] {
  const claude = c.provider === "claude";
  const list: (ComposerCommand | false)[] = [
    { name: "clear", description: "Start a fresh chat", effect: "send", text: "/clear" },
    (c.provider !== "acp" || c.acpPlanModeAvailable || c.planMode) && {
      name: "plan",
      description: c.planMode ? "Turn plan mode off" : "Plan before making changes",
      effect: "toggle-plan",
    },
    c.fastModeAllowed && {
      name: "fast",
      description: c.fastMode
        ? "Turn fast mode off"
        : c.provider === "codex"
          ? "Turn fast mode on (uses your limits faster)"
          : "Turn fast mode on (billed to extra usage)",
      effect: "toggle-fast",
    },
    { name: "restart", description: "Relaunch the agent so config changes take effect", effect: "restart-agent" },
    { name: "add-dir", description: "Give this workspace access to another folder or workspace", effect: "pick-linked-directory" },
    c.provider !== "acp" && { name: "compact", description: "Summarize the chat so far to free up context", effect: "send", text: "/compact" },
    claude && { name: "ultracode", description: "Set effort to Ultracode", effect: "set-effort-ultracode" },
    claude && { name: "model", description: "Switch the active model", argumentHint: "<model>", effect: "insert" },
    claude && {
      name: "remote-control",
      description: "Continue this chat from your phone or the web app; run again to disconnect",
      argumentHint: "[name]",
      effect: "send",
      text: "/remote-control",
    },
    claude && c.codexDelegationAvailable && !c.klavoraMode && {
      name: "codex-review",
      description: "Get an independent Codex (GPT) review of this workspace's changes",
      argumentHint: "[focus]",
      effect: "send",
      text: "/codex-review",
    },
    claude && c.codexDelegationAvailable && !c.klavoraMode && {
      name: "codex-challenge",
      description: "Have Codex challenge the approach, tradeoffs, and assumptions",
      argumentHint: "[focus]",
      effect: "send",
      text: "/codex-challenge",
    },
    claude && c.codexDelegationAvailable && { name: "ask-codex", description: "Delegate a task to the Codex CLI (GPT models)", argumentHint: "<task>", effect: "insert" },
    claude && c.codexDelegationAvailable && {
      name: "codex-resume",
      description: "Continue the most recent Codex thread in this workspace",
      argumentHint: "<follow-up>",
      effect: "insert",
    },
    c.provider === "codex" && {
      name: "goal",
      description: "Set the goal for a long-running task. Codex keeps working until it's met",
      argumentHint: "<objective>",
      effect: "insert",
    },
    c.provider === "codex" && { name: "goal resume", description: "Resume the paused goal", effect: "send", text: "/goal resume" },
    c.provider === "codex" && { name: "goal pause", description: "Pause the current goal", effect: "send", text: "/goal pause" },
    c.provider === "codex" && { name: "goal clear", description: "Clear the current goal", effect: "send", text: "/goal clear" },
  ];
  return list.filter((x): x is ComposerCommand => x !== false);
}

// The command menu opens for a "/" at the very start; the mention menu for an "@" at the start of
// a line or after a space or "(". Neither query holds spaces.
export function menuQuery(text: string, caret: number): { kind: "command" | "mention"; query: string; start: number } | null {
  const before = text.slice(0, caret);
  const command = /^\/(\S*)$/.exec(before);
  if (command) return { kind: "command", query: command[1], start: 0 };
  const mention = /(^|[\s(])@(\S*)$/.exec(before);
  if (mention) return { kind: "mention", query: mention[2], start: before.length - mention[2].length - 1 };
  return null;
}

export interface MentionOption {
  key: string;
  insert: string;
  primary: string;
  secondary?: string;
  badge?: string;
  header?: string;
  kind: "file" | "dir" | "agent" | "plan";
}

export const BUILT_IN_AGENTS = [
  { name: "Plan", description: "Architect agent — designs implementation plans" },
  { name: "Explore", description: "Fast read-only codebase exploration" },
  { name: "general-purpose", description: "Research and multi-step tasks" },
];

export interface MentionSources {
  plans: { title: string; relPath: string }[];
  agents: { name: string; description?: string }[];
  files: { relPath: string; isDir?: boolean }[];
}

// The mention menu's options in order: plans, sub-agents (Claude chats), then files.
export function mentionOptions(provider: AgentType, query: string, sources: MentionSources): MentionOption[] {
  const out: MentionOption[] = [];
  const plans = sources.plans
    .filter((p) => fuzzyMatch(p.title, query) || fuzzyMatch(p.relPath, query))
    .slice(0, 4)
    .map((p, i): MentionOption => ({ key: `@${p.relPath}`, insert: `@${p.relPath}`, primary: p.title, secondary: p.relPath, kind: "plan", header: i === 0 ? "Plans" : undefined }));
  out.push(...plans);
  if (provider === "claude") {
    const byName = new Map<string, { name: string; description?: string }>();
    for (const a of [...BUILT_IN_AGENTS, ...sources.agents]) byName.set(a.name, a);
    for (const r of rank([...byName.values()], query, (a) => a.name).slice(0, 5))
      out.push({ key: `@agent-${r.item.name}`, insert: `@agent-${r.item.name}`, primary: r.item.name, secondary: r.item.description, badge: "Agent", kind: "agent" });
  }
  for (const f of sources.files) {
    const path = f.relPath.replace(/\/$/, "");
    const slash = path.lastIndexOf("/");
    out.push({
      key: `@${f.relPath}`,
      insert: `@${path}${f.isDir ? "/" : ""}`,
      primary: path.slice(slash + 1),
      secondary: slash >= 0 ? path.slice(0, slash) : undefined,
      kind: f.isDir ? "dir" : "file",
    });
  }
  return out;
}

export const CLAUDE_CLI_COMMANDS: ComposerCommand[] = [
  { name: "loop", description: "Run a prompt or slash command on a recurring interval (e.g. /loop 5m /foo)", argumentHint: "[interval] [prompt]", effect: "insert" },
  { name: "goal", description: "Set a goal — keep working until the condition is met", effect: "insert" },
  { name: "schedule", description: "Create, update, list, or run scheduled cloud agents (routines)", effect: "insert" },
  { name: "compact", description: "Free up context by summarizing the conversation so far", argumentHint: "<optional custom summarization instructions>", effect: "insert" },
  { name: "context", description: "Show current context usage", effect: "insert" },
  { name: "init", description: "Initialize a new CLAUDE.md file with codebase documentation", effect: "insert" },
  { name: "review", description: "Review a pull request", effect: "insert" },
  { name: "security-review", description: "Complete a security review of the pending changes on the current branch", effect: "insert" },
  { name: "usage", description: "Show the total cost and duration of the current session", effect: "insert" },
  { name: "insights", description: "Generate a report analyzing your Claude Code sessions", effect: "insert" },
];

export interface SessionCommands {
  slashCommands?: { name: string; description?: string; argumentHint?: string }[];
  skills?: { name: string; description?: string }[];
}

export interface CommandOption {
  command: ComposerCommand;
  skill: boolean;
  header?: string;
}

// Session commands, then the composer's own, then Claude's command-line commands (while the
// session has reported none), each name once; then the skills under their own header.
export function commandOptions(ctx: CommandContext, session: SessionCommands, localSkills: { name: string; description?: string }[], query: string): CommandOption[] {
  const builtIns = builtInCommands(ctx);
  const builtInNames = new Set(builtIns.map((c) => c.name));
  const sessionSkills = (session.skills ?? []).filter((s) => !builtInNames.has(s.name));
  const skillNames = new Set([...localSkills.map((s) => s.name), ...sessionSkills.map((s) => s.name)].filter((n) => !builtInNames.has(n)));
  const sessionCommands = session.slashCommands ?? [];
  const commands: ComposerCommand[] = [];
  const seen = new Set<string>();
  const add = (c: ComposerCommand) => {
    if (seen.has(c.name) || skillNames.has(c.name)) return;
    seen.add(c.name);
    commands.push(c);
  };
  for (const s of sessionCommands) {
    const known = builtIns.find((b) => b.name === s.name) ?? CLAUDE_CLI_COMMANDS.find((b) => b.name === s.name);
    add({ name: s.name, description: s.description ?? known?.description ?? "", argumentHint: s.argumentHint ?? known?.argumentHint, effect: "insert" });
  }
  builtIns.forEach(add);
  if (ctx.provider === "claude" && sessionCommands.length === 0) CLAUDE_CLI_COMMANDS.forEach(add);
  const options: CommandOption[] = rank(commands, query, (c) => c.name).map((r) => ({ command: r.item, skill: false }));
  const skills = [
    ...localSkills.filter((s) => !builtInNames.has(s.name)),
    ...sessionSkills.filter((s) => !localSkills.some((l) => l.name === s.name)),
  ].map((s): ComposerCommand => ({ name: s.name, description: s.description ?? "", effect: "insert" }));
  rank(skills, query, (c) => c.name).forEach((r, i) => options.push({ command: r.item, skill: true, header: i === 0 ? "Skills" : undefined }));
  return options;
}
