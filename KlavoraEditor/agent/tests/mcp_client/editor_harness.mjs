// What the agent SDK tests share: `KlavoraEditor --headless` started in a fresh HOME, an MCP SDK
// client connected to one of its endpoints, named checks that count, and the exit status.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const textOf = (result) => result.content.find((block) => block.type === 'text')?.text ?? '';

// Polls `probe` until it gives something truthy, which it returns.
export async function until(what, probe, seconds = 30) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

export function startEditor(editorPath, prefix) {
  const home = mkdtempSync(join(tmpdir(), prefix));
  const env = { ...process.env, HOME: home };
  for (const key of ['DISPLAY', 'WAYLAND_DISPLAY', 'KLAVORA_ZEM_PID', 'KLAVORA_EDITOR_RUNTIME_DIR', 'XDG_DATA_HOME',
                     'XDG_STATE_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_DOCUMENTS_DIR'])
    delete env[key];
  const runtimeFile = join(home, '.local/share/com.klavora.zem/editor-runtime/runtime.json');
  const editor = spawn(editorPath, ['--headless'], { env, stdio: 'ignore' });
  let passed = 0;
  let failed = 0;
  return {
    home,
    runtime: () => until('runtime.json', () => existsSync(runtimeFile) && JSON.parse(readFileSync(runtimeFile, 'utf8')), 20),
    async connect(runtime, path, name) {
      const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${runtime.port}${path}`), {
        requestInit: { headers: { Authorization: `Bearer ${runtime.secret}` } },
      });
      const client = new Client({ name, version: '1.0.0' });
      await client.connect(transport);
      return { client, transport };
    },
    async check(name, body) {
      try {
        await body();
        passed += 1;
        console.log(`ok - ${name}`);
      } catch (error) {
        failed += 1;
        console.log(`not ok - ${name}: ${error?.stack ?? error}`);
      }
    },
    // Stops the editor, removes the home and exits with the checks' verdict.
    async finish() {
      editor.kill('SIGTERM');
      await new Promise((resolve) => editor.once('exit', resolve));
      rmSync(home, { recursive: true, force: true });
      console.log(`${passed} passed, ${failed} failed`);
      process.exit(failed === 0 && passed > 0 ? 0 : 1);
    },
  };
}
