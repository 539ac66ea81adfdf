// Drives `KlavoraEditor --headless` (fresh HOME) with the official MCP TypeScript SDK client:
// initialize with each protocol version, list the tools, call one; and the bearer refusal.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const editorPath = process.argv[2];
const versions = ['2025-11-25', '2025-06-18', '2025-03-26', '2024-11-05'];
const home = mkdtempSync(join(tmpdir(), 'klavora-mcp-sdk-'));
const env = { ...process.env, HOME: home };
for (const key of ['DISPLAY', 'WAYLAND_DISPLAY', 'KLAVORA_ZEM_PID', 'KLAVORA_EDITOR_RUNTIME_DIR', 'XDG_DATA_HOME',
                   'XDG_STATE_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_DOCUMENTS_DIR'])
  delete env[key];
const runtimeFile = join(home, '.local/share/com.klavora.zem/editor-runtime/runtime.json');
const editor = spawn(editorPath, ['--headless'], { env, stdio: 'ignore' });

let passed = 0;
let failed = 0;
async function check(name, body) {
  try {
    await body();
    passed += 1;
    console.log(`ok - ${name}`);
  } catch (error) {
    failed += 1;
    console.log(`not ok - ${name}: ${error?.stack ?? error}`);
  }
}

async function waitForRuntime() {
  const deadline = Date.now() + 20000;
  while (Date.now() < deadline) {
    if (existsSync(runtimeFile)) return JSON.parse(readFileSync(runtimeFile, 'utf8'));
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error('the editor wrote no runtime.json');
}

// The SDK client always asks for its newest version; rewriting the initialize request lets it
// speak each version a client in the field may send.
function transportFor(runtime, version) {
  const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${runtime.port}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${runtime.secret}` } },
  });
  const send = transport.send.bind(transport);
  transport.send = (message, options) => {
    if (message?.method === 'initialize') message = { ...message, params: { ...message.params, protocolVersion: version } };
    return send(message, options);
  };
  const setVersion = transport.setProtocolVersion.bind(transport);
  transport.setProtocolVersion = (negotiated) => {
    transport.negotiated = negotiated;
    setVersion(negotiated);
  };
  return transport;
}

try {
  const runtime = await waitForRuntime();
  await check('runtime.json describes the editor', async () => {
    assert.equal(runtime.pid, editor.pid);
    assert.equal(runtime.mode, 'headless');
    assert.equal(runtime.secret.length, 43);
  });
  await check('a request without the bearer gets 401', async () => {
    const response = await fetch(`http://127.0.0.1:${runtime.port}/health`);
    assert.equal(response.status, 401);
    assert.equal(response.headers.get('www-authenticate'), 'Bearer');
  });
  await check('/health answers with the bearer', async () => {
    const response = await fetch(`http://127.0.0.1:${runtime.port}/health`, {
      headers: { Authorization: `Bearer ${runtime.secret}` },
    });
    assert.equal(response.status, 200);
    assert.equal((await response.json()).status, 'ok');
  });
  for (const version of versions) {
    await check(`initialize, list and call with protocol ${version}`, async () => {
      const transport = transportFor(runtime, version);
      const client = new Client({ name: 'klavora-sdk-test', version: '1.0.0' });
      await client.connect(transport);
      assert.equal(transport.negotiated, version);
      assert.equal(client.getServerVersion().name, 'klavora-editor');
      assert.ok(transport.sessionId, 'a session id');
      const { tools } = await client.listTools();
      assert.ok(tools.some((tool) => tool.name === 'project_control'));
      for (const tool of tools) assert.equal(tool.inputSchema.type, 'object');
      const result = await client.callTool({ name: 'project_control', arguments: { action: 'list' } });
      assert.notEqual(result.isError, true);
      const reply = JSON.parse(result.content[0].text);
      assert.deepEqual(reply.projects, []);
      assert.equal(reply.openCount, 0);
      const unknown = await client.callTool({ name: 'clips_place', arguments: {} });
      assert.equal(unknown.isError, true);
      await transport.terminateSession();
      await client.close();
    });
  }
} finally {
  editor.kill('SIGTERM');
  await new Promise((resolve) => editor.once('exit', resolve));
  rmSync(home, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
