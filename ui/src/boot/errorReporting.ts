// Reports errors that nothing handled to the core's analytics, when analytics is allowed.
import { invoke } from "../bridge/transport";

export interface Frame {
  function: string;
  filename: string;
  lineno: number;
  colno: number;
  in_app: boolean;
}

const CHROME_LINE = /^\s*at\s+(?:(.*?)\s+\()?(.+?):(\d+):(\d+)\)?\s*$/;
const SAFARI_LINE = /^\s*(.*?)@(.+?):(\d+):(\d+)\s*$/;

export function parseStack(stack: string | undefined): Frame[] {
  const frames: Frame[] = [];
  for (const line of (stack ?? "").split("\n")) {
    const m = CHROME_LINE.exec(line) ?? SAFARI_LINE.exec(line);
    if (!m) continue;
    frames.push({
      function: m[1] || "<anonymous>",
      filename: m[2],
      lineno: Number(m[3]),
      colno: Number(m[4]),
      in_app: !m[2].includes("/node_modules/"),
    });
    if (frames.length === 50) break;
  }
  return frames;
}

export function describe(error: unknown): { type: string; message: string } {
  const type = error instanceof Error ? error.name : "Error";
  let message: string;
  if (error instanceof Error) message = error.message;
  else if (typeof error === "string") message = error;
  else {
    try {
      message = JSON.stringify(error);
    } catch {
      message = String(error);
    }
  }
  return { type, message: message || type };
}

const sent = new Set<string>();
export const MAX_REPORTS = 50;

export interface ReportGate {
  allowed(): Promise<boolean>;
  context(): Promise<{ appVersion: string; accountWorkspaceId: string | null }>;
}

// One report per distinct error, at most 50 per page; true when it was sent.
export async function report(error: unknown, mechanism: string, gate: ReportGate): Promise<boolean> {
  const { type, message } = describe(error);
  const frames = parseStack(error instanceof Error ? error.stack : undefined);
  const key = [type, message, frames[0]?.filename ?? "", frames[0]?.lineno ?? ""].join("\0");
  console.error(`[error] ${mechanism}: ${type}: ${message}`, error instanceof Error ? (error.stack ?? "") : "");
  if (sent.has(key) || sent.size >= MAX_REPORTS) return false;
  sent.add(key);
  try {
    if (!(await gate.allowed())) return false;
    const ctx = await gate.context();
    await invoke("capture_posthog_exception", {
      args: { exceptionType: type, message, handled: false, mechanism, frames, appVersion: ctx.appVersion, platform: "macos", accountWorkspaceId: ctx.accountWorkspaceId },
    });
    return true;
  } catch {
    return false;
  }
}

async function setting(key: string): Promise<unknown> {
  const text = await invoke<string | null>("settings_get", { key });
  return text == null ? null : JSON.parse(text);
}

export const coreGate: ReportGate = {
  async allowed() {
    const [telemetry, privacy] = await Promise.all([setting("telemetry_enabled"), setting("enterprise_data_privacy")]);
    return telemetry !== false && privacy !== true;
  },
  async context() {
    const [version, workspace] = await Promise.all([invoke<string>("app_version").catch(() => "0.10.1"), setting("account_workspace_id").catch(() => null)]);
    return { appVersion: String(version), accountWorkspaceId: typeof workspace === "string" ? workspace : null };
  },
};

let installed = false;
export function installErrorReporting(gate: ReportGate = coreGate): void {
  if (installed) return;
  installed = true;
  window.addEventListener("error", (e) => {
    if (e.error || e.message) void report(e.error ?? e.message, "onerror", gate);
  });
  window.addEventListener("unhandledrejection", (e) => void report(e.reason, "onunhandledrejection", gate));
}
