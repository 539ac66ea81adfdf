// Serves the built pages on loopback and opens them in Debian's Chromium with a scripted bridge:
// the bridge records every command the page sends, answers from a table, and lets a test play
// core events ("sidecar:event" lines among them) into the page.
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { chromium } from "playwright-core";

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png", ".mp3": "audio/mpeg", ".svg": "image/svg+xml", ".woff2": "font/woff2" };

export function serve(dist) {
  const server = createServer((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    const file = normalize(join(dist, path === "/" ? "index.html" : path));
    if (!file.startsWith(dist) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    const body = readFileSync(file);
    const headers = { "content-type": TYPES[extname(file)] ?? "application/octet-stream" };
    if (file.endsWith(".html")) {
      const policy = /<meta http-equiv="Content-Security-Policy" content="([^"]*)"/.exec(body.toString())?.[1];
      if (policy) headers["content-security-policy"] = policy;
    }
    res.writeHead(200, headers).end(body);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve({ server, origin: `http://127.0.0.1:${server.address().port}` })));
}

export async function browser() {
  const profile = mkdtempSync(join(tmpdir(), "klavora-ui-e2e-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.KLAVORA_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  return { context, close: async () => { await context.close(); rmSync(profile, { recursive: true, force: true }); } };
}

// The scripted bridge, installed before the page's own scripts run.
function installBridge({ label, answers, storage }) {
  for (const [k, v] of Object.entries(storage ?? {})) localStorage.setItem(k, v);
  const listeners = new Set();
  window.__calls = [];
  window.__answers = answers;
  window.__emit = (event, payload) => {
    const text = JSON.stringify({ event, payload });
    for (const fn of listeners) fn(text);
  };
  window.__KLAVORA_IPC__ = Object.freeze({
    label,
    invoke(cmd, body) {
      const args = body ? JSON.parse(body) : {};
      window.__calls.push({ cmd, args });
      const answer = window.__answers[cmd];
      if (answer && typeof answer === "object" && "error" in answer) return Promise.resolve(JSON.stringify({ ok: false, error: answer.error }));
      if (cmd === "plugin:event|emit") setTimeout(() => window.__emit(args.event, args.payload), 0);
      return Promise.resolve(JSON.stringify({ ok: true, value: answer === undefined ? null : answer }));
    },
    listen(fn) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
  });
}

export async function openPage(context, origin, { label = "main", answers = {}, storage = {}, beforeGoto } = {}) {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => {
    if (m.type() === "error" && process.env.KLAVORA_UI_E2E_VERBOSE) console.log(`  [console] ${m.text()}`);
  });
  await page.addInitScript(installBridge, { label, answers, storage });
  if (beforeGoto) await beforeGoto(page);
  await page.goto(`${origin}/index.html`);
  return { page, errors };
}

export const calls = (page, cmd) => page.evaluate((c) => window.__calls.filter((x) => x.cmd === c), cmd);

export async function waitForCall(page, cmd, predicate = () => true, timeout = 10_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const found = (await calls(page, cmd)).find(predicate);
    if (found) return found;
    if (Date.now() > deadline) throw new Error(`no ${cmd} call arrived`);
    await page.waitForTimeout(50);
  }
}

export const sidecar = (page, line) => page.evaluate((text) => window.__emit("sidecar:event", text), JSON.stringify(line));
