// How a page reaches the core: through the shell's bridge object when the page runs in a window
// of the application, else over HTTP to "/__backend__/<command>" on the page's own origin.

export interface ShellIpc {
  invoke(cmd: string, payload?: string): Promise<string>;
  listen(fn: (text: string) => void): () => void;
  emit?(name: string, payload?: string): Promise<string>;
  label?: string;
}

declare global {
  interface Window {
    __KLAVORA_IPC__?: ShellIpc;
  }
}

export function shellIpc(): ShellIpc | undefined {
  return typeof window === "undefined" ? undefined : window.__KLAVORA_IPC__;
}

export function insideShell(): boolean {
  return shellIpc() !== undefined;
}

// The current window's label; "main" when the shell's bridge is absent.
export function windowLabel(): string {
  return shellIpc()?.label ?? "main";
}

export class CommandError extends Error {}

function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error && typeof error === "object" && "message" in error && typeof error.message === "string") return error.message;
  return JSON.stringify(error);
}

export async function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const body = JSON.stringify(args ?? {});
  const ipc = shellIpc();
  if (ipc) {
    const text = await ipc.invoke(cmd, body);
    const envelope = JSON.parse(text) as { ok: boolean; value?: T; error?: unknown };
    if (!envelope.ok) throw new CommandError(errorText(envelope.error));
    return envelope.value as T;
  }
  const response = await fetch(`/__backend__/${cmd}`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body,
  });
  if (!response.ok) throw new CommandError(`__backend__ ${cmd} → HTTP ${response.status}`);
  const text = await response.text();
  return (text ? JSON.parse(text) : undefined) as T;
}

type Handler = (payload: unknown) => void;
const handlers = new Map<string, Set<Handler>>();
let unlistenShell: (() => void) | undefined;

function deliver(text: string) {
  let message: { event?: unknown; payload?: unknown };
  try {
    message = JSON.parse(text);
  } catch {
    return;
  }
  if (typeof message.event !== "string") return;
  const set = handlers.get(message.event);
  if (!set) return;
  let payload = message.payload;
  if (message.event === "sidecar:event") {
    // The core sends each sidecar line as JSON text; a line that does not parse is dropped.
    if (typeof payload !== "string") return;
    try {
      payload = JSON.parse(payload);
    } catch {
      return;
    }
  }
  for (const handler of [...set]) {
    try {
      handler(payload);
    } catch (error) {
      console.error(`[bridge] handler of ${message.event} failed`, error);
    }
  }
}

export function listen(event: string, handler: Handler): () => void {
  const ipc = shellIpc();
  if (ipc && !unlistenShell) unlistenShell = ipc.listen(deliver);
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  set.add(handler);
  return () => {
    set.delete(handler);
  };
}

// Events between the application's windows go through the shell's event operations.
export async function emitAll(event: string, payload: unknown): Promise<boolean> {
  if (!insideShell()) {
    deliver(JSON.stringify({ event, payload }));
    return true;
  }
  await invoke("plugin:event|emit", { event, payload });
  return true;
}

export async function emitTo(target: string, event: string, payload: unknown): Promise<boolean> {
  if (!insideShell()) return true;
  await invoke("plugin:event|emit_to", { target, event, payload });
  return true;
}

// Opens a web, mail or telephone address in the user's own programs.
export async function openExternal(url: string): Promise<void> {
  await invoke("plugin:opener|open_url", { url });
}

// An event for the core itself (not for other windows), such as the answer to its close flush.
export async function emitToCore(event: string, payload: unknown): Promise<void> {
  const ipc = shellIpc();
  if (ipc?.emit) await ipc.emit(event, JSON.stringify(payload ?? null));
}
