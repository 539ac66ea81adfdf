// File and media links in agents' messages: resolving a link to a file with line and column.

const MAC_ROOTS = new Set(["Applications", "Library", "System", "Users", "Volumes", "bin", "cores", "dev", "etc", "home", "mnt", "net", "opt", "private", "sbin", "tmp", "usr", "var"]);

export type FileKind = "svg" | "image" | "video" | "audio" | "pdf" | "quicklook" | "model3d" | "markdown" | "html" | "text";

const KINDS: [FileKind, string[]][] = [
  ["svg", ["svg"]],
  ["image", ["png", "jpg", "jpeg", "gif", "webp", "bmp", "heic", "heif", "avif"]],
  ["video", ["mp4", "webm", "mov", "m4v"]],
  ["audio", ["mp3", "wav", "ogg", "m4a", "flac", "aac", "opus"]],
  ["pdf", ["pdf"]],
  ["quicklook", ["doc", "docx", "rtf", "odt", "pages", "xls", "xlsx", "xlsm", "ods", "numbers", "ppt", "pptx", "odp", "key"]],
  ["model3d", ["glb", "fbx", "usdz", "usd", "usdc", "usda", "obj", "stl", "dae", "ply", "abc"]],
  ["markdown", ["md", "markdown", "mdx"]],
  ["html", ["html", "htm"]],
];

export function extensionOf(path: string): string | null {
  const name = path.split("/").pop() ?? "";
  const dot = name.lastIndexOf(".");
  if (dot <= 0 || dot === name.length - 1) return null;
  return name.slice(dot + 1).toLowerCase();
}

export function fileKind(path: string): FileKind {
  const ext = extensionOf(path);
  if (!ext) return "text";
  return KINDS.find(([, list]) => list.includes(ext))?.[0] ?? "text";
}

export function isMediaLink(href: string): boolean {
  if (/^https?:/i.test(href) || href.startsWith("#")) return false;
  const kind = fileKind(href.split(/[?#]/)[0]);
  return kind === "image" || kind === "svg" || kind === "video" || kind === "audio";
}

export interface ResolvedLink {
  absPath: string;
  line?: number;
  column?: number;
  diffSide?: "old" | "new";
}

function normalizePath(path: string): string {
  const absolute = path.startsWith("/");
  const out: string[] = [];
  for (const seg of path.replace(/\\/g, "/").split("/")) {
    if (seg === "" || seg === ".") continue;
    if (seg === "..") {
      if (out.length && out[out.length - 1] !== "..") out.pop();
      else if (!absolute) out.push("..");
      continue;
    }
    out.push(seg);
  }
  return (absolute ? "/" : "") + out.join("/");
}

export function resolveFileLink(href: string, cwd: string | null, home = "/home/user"): ResolvedLink | null {
  let target = href.trim();
  if (!target) return null;
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(target);
  const lineSuffix = /\.[A-Za-z0-9]+:\d+(:\d+)?$/;
  if (scheme && !target.startsWith("file://") && !lineSuffix.test(target)) return null;
  let fragment = "";
  const hash = target.indexOf("#");
  if (hash >= 0) {
    fragment = target.slice(hash + 1);
    target = target.slice(0, hash);
  }
  let diffSide: "old" | "new" | undefined;
  const q = target.indexOf("?");
  if (q >= 0) {
    const params = new URLSearchParams(target.slice(q + 1));
    if (params.get("view") === "diff") diffSide = params.get("side") === "old" ? "old" : "new";
    target = target.slice(0, q);
  }
  if (target.startsWith("file://")) {
    try {
      target = decodeURIComponent(new URL(target).pathname);
    } catch {
      return null;
    }
  } else {
    try {
      target = decodeURIComponent(target);
    } catch {
      // kept as written
    }
  }
  let line: number | undefined;
  let column: number | undefined;
  const frag = /^L(\d+)(?:C(\d+))?$/.exec(fragment);
  if (frag) {
    line = Number(frag[1]);
    column = frag[2] ? Number(frag[2]) : undefined;
  }
  const suffix = /:(\d+)(?::(\d+))?$/.exec(target);
  if (suffix) {
    line = Number(suffix[1]);
    column = suffix[2] ? Number(suffix[2]) : undefined;
    target = target.slice(0, suffix.index);
  }
  if (target === "~" || target.startsWith("~/")) target = home + target.slice(1);
  else if (target.startsWith("/")) {
    const first = target.split("/")[1] ?? "";
    if (!MAC_ROOTS.has(first) && cwd) target = `${cwd}/${target.slice(1)}`;
  } else {
    if (!cwd) return null;
    target = `${cwd}/${target.replace(/^\.\//, "")}`;
  }
  return { absPath: normalizePath(target), line, column, diffSide };
}

// Link targets with blanks that name media files get angle brackets so they stay links.
export function repairMarkdownTargets(text: string): string {
  let inFence = false;
  return text
    .split("\n")
    .map((line) => {
      if (/^\s*(```|~~~)/.test(line)) inFence = !inFence;
      if (inFence) return line;
      return line.replace(/\]\(([^)<][^)]*\s[^)]*)\)/g, (m, target: string) => (isMediaLink(target.trim()) ? `](<${target.trim()}>)` : m));
    })
    .join("\n");
}

export const REPEATED_MEDIA = "klavora:repeated-media";

// In a message that shows the same media file twice, later links to it get a marker title so the
// renderer shows the file once. Code blocks and links that are part of longer text stay as written.
export function markRepeatedMedia(text: string, cwd: string | null): string {
  if (text.length > 100_000) return text;
  const links = text.match(/\]\(/g)?.length ?? 0;
  if (links < 2) return text;
  const seen = new Set<string>();
  let inFence = false;
  return text
    .split("\n")
    .map((line) => {
      if (/^\s*(```|~~~)/.test(line)) inFence = !inFence;
      if (inFence) return line;
      return line.replace(/(!?\[[^\]\n]{0,500}\])\((<[^>\n]+>|[^)\s\n]+)\)/g, (whole, label: string, rawTarget: string, offset: number) => {
        const target = rawTarget.replace(/^<|>$/g, "");
        if (!isMediaLink(target) || target.includes("|")) return whole;
        const before = line.slice(Math.max(0, offset - 256), offset);
        if (/\\$/.test(before) || /(=|<|:\/\/|www\.)\S*$/.test(before)) return whole;
        const key = resolveFileLink(target, cwd)?.absPath ?? target;
        if (!seen.has(key)) {
          seen.add(key);
          return whole;
        }
        return `${label}(${rawTarget} "${REPEATED_MEDIA}")`;
      });
    })
    .join("\n");
}

// The text as the user copies it: without the repeated-media markers.
export function withoutMarkers(text: string): string {
  return text.split(` "${REPEATED_MEDIA}"`).join("");
}
