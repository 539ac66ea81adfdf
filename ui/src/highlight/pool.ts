// Two module workers that colour code blocks, with a cache of recent results. A worker error
// breaks the pool for the rest of the page's life; callers then keep showing plain code.

type Pending = { resolve: (html: string) => void; reject: (error: Error) => void };

let workers: Worker[] | null = null;
let broken = false;
let next = 1;
let turn = 0;
const pending = new Map<number, Pending>();

export class HighlightUnavailable extends Error {}

function breakPool(reason: string): void {
  broken = true;
  for (const [, p] of pending) p.reject(new Error(`highlight worker: ${reason}`));
  pending.clear();
  for (const w of workers ?? []) w.terminate();
  workers = null;
}

function pool(): Worker[] {
  if (broken) throw new HighlightUnavailable("highlight worker pool unavailable");
  if (workers) return workers;
  const made: Worker[] = [];
  try {
    for (let i = 0; i < 2; i++) {
      const w = new Worker(new URL("./highlight-worker.ts", import.meta.url), { type: "module", name: "highlight-worker" });
      w.onmessage = (e: MessageEvent<{ id: number; html?: string; error?: string }>) => {
        const p = pending.get(e.data.id);
        if (!p) return;
        pending.delete(e.data.id);
        if (e.data.error !== undefined) p.reject(new Error(e.data.error));
        else p.resolve(e.data.html ?? "");
      };
      w.onerror = () => breakPool("a worker failed");
      made.push(w);
    }
  } catch (error) {
    made.forEach((w) => w.terminate());
    broken = true;
    throw new HighlightUnavailable(String((error as Error).message ?? error));
  }
  workers = made;
  return workers;
}

// Creates the workers ahead of the first code block; a failure here is ignored.
export function prewarm(): void {
  try {
    pool();
  } catch {
    // the first request reports it
  }
}

export class LruCache {
  private map = new Map<string, string>();
  private chars = 0;
  constructor(private readonly maxEntries: number, private readonly maxChars: number) {}
  get(key: string): string | undefined {
    const v = this.map.get(key);
    if (v !== undefined) {
      this.map.delete(key);
      this.map.set(key, v);
    }
    return v;
  }
  set(key: string, value: string): void {
    const size = key.length + value.length;
    if (size > this.maxChars) return;
    if (this.map.has(key)) {
      this.chars -= key.length + this.map.get(key)!.length;
      this.map.delete(key);
    }
    this.map.set(key, value);
    this.chars += size;
    while (this.map.size > this.maxEntries || this.chars > this.maxChars) {
      const [oldest, v] = this.map.entries().next().value as [string, string];
      this.map.delete(oldest);
      this.chars -= oldest.length + v.length;
    }
  }
  get size(): number {
    return this.map.size;
  }
}

const cache = new LruCache(200, 4_000_000);

export function highlight(code: string, lang: string, theme: string, lineNumbers = false): Promise<string> {
  const key = [theme, lang, lineNumbers ? "1" : "0", code].join("\0");
  const hit = cache.get(key);
  if (hit !== undefined) return Promise.resolve(hit);
  let list: Worker[];
  try {
    list = pool();
  } catch (error) {
    return Promise.reject(error);
  }
  const id = next++;
  const worker = list[turn++ % list.length];
  return new Promise<string>((resolve, reject) => {
    pending.set(id, {
      resolve: (html) => {
        cache.set(key, html);
        resolve(html);
      },
      reject,
    });
    worker.postMessage({ id, code, lang, theme, lineNumbers });
  });
}
