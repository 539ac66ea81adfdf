// What the agents are doing and producing, derived from the turns: progress cards (generation
// tools, command-line calls, to-do lists, a live "Working" card), tasks (sub-agents, background
// tasks) and artifacts (generated or attached media). Nothing here is stored.
import type { Part, Turn } from "./types";

export type Status = "started" | "progress" | "completed" | "failed" | "stopped";

export interface ActivityItem {
  id: string;
  category: "progress" | "task" | "artifact";
  operation: "command" | "mcp" | "subagent" | "goal" | "image";
  status: Status;
  title: string;
  detail?: string;
  toolName?: string;
  itemId?: string;
  timestamp: number;
  path?: string;
  mediaType?: string;
  items?: { text: string; status: "pending" | "in_progress" | "completed" | "failed" }[];
}

export interface ProgressCard {
  id: string;
  title: string;
  items: { text: string; status: "pending" | "in_progress" | "completed" | "failed" }[];
  turnId: string;
  timestamp: number;
  live: boolean;
}

const GENERATION_LABELS: Record<string, string> = {
  attach_media_to_shot: "Attaching media",
  change_voice: "Changing voice",
  check_export_status: "Checking export status",
  check_generation_status: "Checking generation status",
  create_lumora_session: "Creating Lumora session",
  create_blank_project: "Creating project",
  create_media_upload: "Preparing media upload",
  dub_media: "Dubbing media",
  export_video: "Exporting video",
  extract_visual_assets: "Extracting visual assets",
  finalize_scene_videos: "Finalizing scene videos",
  generate_dialogue: "Generating dialogue",
  generate_image: "Generating image",
  generate_music: "Generating music",
  generate_script: "Writing script",
  generate_script_from_idea: "Writing script",
  generate_shot_images: "Generating shot images",
  generate_sound_effect: "Generating sound effect",
  generate_storyboard_from_idea: "Creating storyboard",
  generate_storyboard_from_media: "Creating storyboard",
  generate_storyboard_scenes: "Creating storyboard scenes",
  generate_video: "Generating video",
  generate_video_prompts: "Generating video prompts",
  generate_visual_asset_images: "Generating visual assets",
  generate_voiceover: "Generating voiceover",
  produce_project: "Producing project",
  upscale_image: "Upscaling image",
  upscale_video: "Upscaling video",
};
const CLI_LABELS: Record<string, string> = { download: "Downloading media", upload: "Uploading media", wait_generations: "Waiting for generations" };
const ALIASES: Record<string, string> = { dub: "dub_media", generate_dub: "dub_media", generate_voice_changer: "change_voice", voice_changer: "change_voice" };

const RUNNING = ["pending", "processing", "queued", "submitted", "running", "started", "in_progress", "waiting", "streaming", "generating_shot_images"];
const FAILED = ["failed", "error", "cancelled", "canceled"];
const MEDIA = ["png", "jpg", "jpeg", "gif", "webp", "bmp", "heic", "heif", "avif", "svg", "mp4", "webm", "mov", "m4v", "mp3", "wav", "ogg", "m4a", "flac", "aac"];
const MEDIA_TYPES: Record<string, string> = {
  mp4: "video/mp4", webm: "video/webm", mov: "video/quicktime", m4v: "video/x-m4v", mp3: "audio/mpeg", wav: "audio/wav", ogg: "audio/ogg",
  m4a: "audio/mp4", flac: "audio/flac", aac: "audio/aac", jpg: "image/jpeg", jpeg: "image/jpeg", gif: "image/gif", webp: "image/webp",
  svg: "image/svg+xml", avif: "image/avif", heic: "image/heic", heif: "image/heif",
};

export function mediaTypeOf(path: string): string {
  const ext = path.split(".").pop()?.toLowerCase() ?? "";
  return MEDIA_TYPES[ext] ?? "image/png";
}

export function artifactTitle(mediaType: string, path?: string): string {
  const kind = mediaType.startsWith("video/") ? "Video" : mediaType.startsWith("audio/") ? "Audio" : "Image";
  return path ? `${kind} ${path.split("/").pop()}` : kind;
}

// "mcp__<server>__<tool>" or "mcp.<server>.<tool>".
export function parseToolName(name: string): { server: string | null; tool: string } {
  const sep = name.startsWith("mcp__") ? "__" : name.startsWith("mcp.") ? "." : null;
  if (!sep) return { server: null, tool: name };
  const parts = name.split(sep);
  if (parts.length < 3) return { server: null, tool: name };
  return { server: parts[1] || "mcp", tool: parts.slice(2).join(sep) };
}

function shellCommand(input: unknown): string | null {
  if (!input || typeof input !== "object") return null;
  const r = input as Record<string, unknown>;
  const actions = (r.commandActions ?? r.command_actions) as { command?: string }[] | undefined;
  if (Array.isArray(actions) && actions.length) return actions.map((a) => a.command ?? "").join(" ");
  const c = r.command ?? r.cmd;
  return Array.isArray(c) ? c.join(" ") : typeof c === "string" ? c : null;
}

// The product's own generation tools, called through its tool server or its command line.
export function classifyTool(name: string, input: unknown): { source: "mcp" | "cli"; tool: string; label: string } | null {
  const { server, tool } = parseToolName(name);
  if (server && server.replace(/-/g, "_").includes("klavora_editor")) return null;
  if (server && server.includes("klavora")) {
    const t = ALIASES[tool] ?? tool;
    return GENERATION_LABELS[t] ? { source: "mcp", tool: t, label: GENERATION_LABELS[t] } : null;
  }
  if (!["Bash", "bash", "command_execution"].includes(name)) return null;
  const command = shellCommand(input);
  if (!command) return null;
  const m = /(?:^|[\s;&|()])(?:\S*\/)?klavora\s+(.*)$/.exec(command);
  if (!m) return null;
  const words = m[1].split(/\s+/).filter((w) => w && !w.startsWith("-"));
  let t: string;
  if (words[0] === "call" && words[1]) t = words[1];
  else if (words[0] === "generate" && words[1]) t = `generate_${words[1].replace(/-/g, "_")}`;
  else
    t =
      { status: "check_generation_status", wait: "wait_generations", shots: "generate_shot_images", create: "generate_storyboard_from_idea", produce: "produce_project", export: "export_video", "export-status": "check_export_status" }[
        words[0] ?? ""
      ] ?? words[0] ?? "";
  t = ALIASES[t] ?? t;
  const label = GENERATION_LABELS[t] ?? CLI_LABELS[t];
  return label ? { source: "cli", tool: t, label } : null;
}

function resultJson(content: unknown): Record<string, unknown> | null {
  let text: unknown = content;
  if (Array.isArray(content) && content[0] && typeof content[0] === "object" && typeof content[0].text === "string") text = content[0].text;
  if (text && typeof text === "object" && !Array.isArray(text)) return text as Record<string, unknown>;
  if (typeof text !== "string" || text.length > 200_000 || !/^\s*[{[]/.test(text)) return null;
  try {
    const v = JSON.parse(text);
    return v && typeof v === "object" ? v : null;
  } catch {
    return null;
  }
}

function collect(value: unknown, keys: string[], depth: number, out: Set<string>): void {
  if (depth < 0 || !value || typeof value !== "object") return;
  for (const [k, v] of Object.entries(value)) {
    if (keys.includes(k)) {
      if (typeof v === "string") out.add(v);
      else if (Array.isArray(v)) v.forEach((x) => (typeof x === "string" ? out.add(x) : collect(x, keys, depth - 1, out)));
    }
    if (k === "results" || (typeof v === "object" && v !== null)) collect(v, keys, depth - 1, out);
  }
}

const isMediaPath = (p: string) => !/^[a-z]+:\/\//i.test(p) && MEDIA.includes(p.split(".").pop()?.toLowerCase() ?? "");

function turnStatus(turn: Turn): Status {
  if (turn.status === "streaming" || turn.awaitingBackgroundResume) return "progress";
  if (turn.status === "error") return "failed";
  if (turn.cancelled || turn.interrupted) return "stopped";
  return "completed";
}

export function itemsOfTurn(turn: Turn): ActivityItem[] {
  const base = (turn.endedAt ?? turn.createdAt) || 0;
  const items: ActivityItem[] = [];
  turn.parts.forEach((part: Part, index) => {
    const at = base + index;
    if (part.type === "tool_use") {
      const result = turn.toolResults[part.id];
      if (part.name === "Task" || part.name === "Agent") {
        const input = (part.input ?? {}) as Record<string, string>;
        const type = input.subagent_type ?? input.agent;
        items.push({
          id: `${turn.id}:tool:${part.id}`,
          category: "task",
          operation: "subagent",
          status: result ? (result.isError ? "failed" : "completed") : turnStatus(turn),
          title: input.name ?? input.description ?? type ?? part.name,
          detail: type && type !== "general-purpose" ? type : undefined,
          toolName: part.name,
          itemId: part.id,
          timestamp: at,
        });
        return;
      }
      const classified = classifyTool(part.name, part.input);
      if (!classified) return;
      const json = result && !result.isError ? resultJson(result.content) : null;
      const raw = String((json?.status ?? json?.job_status ?? "") as string).toLowerCase();
      const jobs = new Set<string>();
      const files = new Set<string>();
      if (json) {
        collect(json, ["job_id", "jobId", "export_id", "job_ids", "shot_image_job_ids", "asset_image_job_ids", "pending_generation_ids"], 4, jobs);
        collect(json, ["path", "saved_path", "file_path", "local_path", "paths", "downloaded_files", "downloadedFiles"], 6, files);
      }
      const media = [...files].filter(isMediaPath);
      const status: "in_progress" | "failed" | "completed" = !result
        ? "in_progress"
        : result.isError || FAILED.includes(raw)
          ? "failed"
          : RUNNING.includes(raw) || (jobs.size > 0 && media.length === 0)
            ? "in_progress"
            : "completed";
      const cardItems: ActivityItem["items"] = [{ text: classified.label, status }];
      if (jobs.size) cardItems.push({ text: jobs.size === 1 ? `Job ${[...jobs][0]}` : `${jobs.size} generation jobs`, status });
      if (media.length) cardItems.push({ text: media.length === 1 ? "Saved generated media" : `Saved ${media.length} media files`, status: "completed" });
      items.push({
        id: `${turn.id}:kl-progress:${part.id}`,
        category: "progress",
        operation: classified.source === "cli" ? "command" : "mcp",
        status: status === "in_progress" ? "progress" : status,
        title: classified.label,
        toolName: classified.tool,
        itemId: part.id,
        timestamp: at,
        items: cardItems,
      });
      media.forEach((path, n) =>
        items.push({ id: `${turn.id}:kl-artifact:${part.id}:${n}:${path}`, category: "artifact", operation: "image", status: "completed", title: artifactTitle(mediaTypeOf(path), path), path, mediaType: mediaTypeOf(path), timestamp: at }),
      );
    } else if (part.type === "image" && part.path) {
      const mediaType = part.mediaType ?? mediaTypeOf(part.path);
      items.push({ id: `${turn.id}:media:${part.id ?? index}`, category: "artifact", operation: "image", status: "completed", title: artifactTitle(mediaType, part.path), toolName: "media", path: part.path, mediaType, timestamp: at });
    } else if (part.type === "system_notice" && /^Task (started|progress|completed|failed|stopped)$/.test(part.label ?? "")) {
      const word = (part.label ?? "").split(" ")[1];
      let status: Status = word === "started" ? "started" : word === "progress" ? "progress" : (word as Status);
      if ((status === "started" || status === "progress") && turn.status !== "streaming") status = turnStatus(turn);
      const id = /Task ID: (\S+)/.exec(part.body ?? "")?.[1] ?? part.id;
      items.push({ id: `${turn.id}:task:${id}`, category: "task", operation: "command", status, title: `Task ${status === "progress" ? "progress" : status}`, detail: part.body, timestamp: at });
    }
  });
  return items;
}

export function progressCards(turn: Turn): ProgressCard[] {
  const cards: ProgressCard[] = [];
  const live = turn.status === "streaming";
  for (const part of turn.parts) {
    if (part.type !== "todo_list") continue;
    const items = (part.items as { content?: string; text?: string; status?: string }[]).map((i) => ({
      text: i.content ?? i.text ?? "",
      status: (["pending", "in_progress", "completed", "failed"].includes(i.status ?? "") ? i.status : "pending") as ProgressCard["items"][number]["status"],
    }));
    cards.push({ id: `${turn.id}:todo:${part.id}`, title: `${items.filter((i) => i.status === "completed").length}/${items.length} steps`, items, turnId: turn.id, timestamp: turn.createdAt, live });
  }
  for (const item of itemsOfTurn(turn).filter((i) => i.category === "progress"))
    cards.push({ id: item.id, title: item.title, items: item.items ?? [], turnId: turn.id, timestamp: item.timestamp, live });
  if (live && cards.length === 0) {
    const tools = turn.parts.filter((p): p is Extract<Part, { type: "tool_use" }> => p.type === "tool_use");
    const text = tools.length > 1 ? `Using tools (${tools.length})` : tools.length === 1 ? `Using ${tools[0].name}` : "Agent is working";
    cards.push({ id: `${turn.id}:live-progress`, title: "Working", items: [{ text, status: "in_progress" }], turnId: turn.id, timestamp: turn.createdAt, live: true });
  }
  return cards.sort((a, b) => Number(b.live) - Number(a.live) || b.timestamp - a.timestamp);
}

// The turns an activity view reads: every running turn and the most recent others, 160 in all.
export function turnsForActivity(turns: Turn[]): Turn[] {
  const live = turns.filter((t) => t.status === "streaming" || t.awaitingBackgroundResume);
  const rest = turns
    .filter((t) => !live.includes(t))
    .sort((a, b) => (b.endedAt ?? b.createdAt) - (a.endedAt ?? a.createdAt))
    .slice(0, Math.max(0, 160 - live.length));
  return [...live, ...rest];
}
