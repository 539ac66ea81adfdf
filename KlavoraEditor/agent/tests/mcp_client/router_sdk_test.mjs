// Drives `KlavoraEditor --headless` (fresh HOME) with the official MCP SDK client through the agent
// command router: the advertised tools are exactly those built, a stale ifRevision is refused with
// its text, and refusals name what to do.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const editorPath = process.argv[2];
const home = mkdtempSync(join(tmpdir(), 'klavora-router-sdk-'));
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

const textOf = (result) => result.content.find((block) => block.type === 'text')?.text ?? '';

try {
  const runtime = await waitForRuntime();
  const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${runtime.port}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${runtime.secret}` } },
  });
  const client = new Client({ name: 'klavora-router-test', version: '1.0.0' });
  await client.connect(transport);

  await check('tools/list advertises exactly the built tools, with their catalogue schemas', async () => {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((tool) => tool.name), ['media_list', 'media_view', 'undo', 'project_control']);
    const undo = tools.find((tool) => tool.name === 'undo');
    assert.deepEqual(Object.keys(undo.inputSchema.properties), ['ifRevision']);
    assert.equal(undo.inputSchema.properties.ifRevision.minimum, 0);
    const control = tools.find((tool) => tool.name === 'project_control');
    assert.deepEqual(control.inputSchema.required, ['action']);
  });

  await check('a call without a project says how to open one', async () => {
    const result = await client.callTool({ name: 'undo', arguments: {} });
    assert.equal(result.isError, true);
    assert.match(textOf(result), /^No project is open for this session\. Call project_control with action='open'/);
  });

  let revision = -1;
  await check('project_control binds a new project and stamps its revision', async () => {
    const result = await client.callTool({ name: 'project_control', arguments: { action: 'create', name: 'Router Cut' } });
    assert.notEqual(result.isError, true, textOf(result));
    const reply = JSON.parse(textOf(result));
    assert.equal(reply.status, 'created');
    assert.equal(typeof reply.revision, 'number');
    revision = reply.revision;
  });

  await check('a stale ifRevision is refused with its text and changes nothing', async () => {
    const stale = revision + 7;
    const result = await client.callTool({ name: 'undo', arguments: { ifRevision: stale } });
    assert.equal(result.isError, true);
    assert.equal(textOf(result),
      `ifRevision ${stale} is out of date; the project is at revision ${revision} now. Re-read it before editing.`);
    const bad = await client.callTool({ name: 'undo', arguments: { ifRevision: 2.5 } });
    assert.equal(textOf(bad), 'ifRevision takes a whole number, 0 or more.');
  });

  await check('undo passes the guard with the current revision and refuses what is not its own', async () => {
    const result = await client.callTool({ name: 'undo', arguments: { ifRevision: revision } });
    assert.equal(result.isError, true);
    assert.equal(textOf(result),
      "This session has made no edit that undo can take back. The user's own edits are theirs to undo.");
    const withArgs = await client.callTool({ name: 'undo', arguments: { steps: 2 } });
    assert.equal(textOf(withArgs), "undo does not take 'steps'. It takes: none.");
  });

  await check('unbuilt and unknown tools are refused, never faked', async () => {
    const unbuilt = await client.callTool({ name: 'clips_place', arguments: { entries: [] } });
    assert.equal(unbuilt.isError, true);
    assert.match(textOf(unbuilt), /^clips_place is not built yet in this editor/);
    const unknown = await client.callTool({ name: 'generate_video', arguments: {} });
    assert.equal(textOf(unknown),
      "No tool is named 'generate_video'. The tool list this server advertised names every tool.");
  });

  await transport.terminateSession();
  await client.close();

  // The second edit interface on /mcp/v2.
  const pilotTransport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${runtime.port}/mcp/v2`), {
    requestInit: { headers: { Authorization: `Bearer ${runtime.secret}` } },
  });
  const pilot = new Client({ name: 'klavora-router-test-v2', version: '1.0.0' });
  await pilot.connect(pilotTransport);
  const envelope = (result) => JSON.parse(textOf(result));

  await check('the second interface lists its built tools with output schemas', async () => {
    assert.equal(pilot.getServerVersion().version, '2.0.0');
    const { tools } = await pilot.listTools();
    assert.deepEqual(tools.map((tool) => tool.name), ['project_manage', 'library_manage', 'inspect', 'edit_undo']);
    const manage = tools[0];
    assert.deepEqual(manage.inputSchema.properties.operation.enum, ['project', 'markers', 'playback']);
    assert.deepEqual(manage.outputSchema.required, ['apiVersion', 'status']);
    assert.equal(manage.annotations.destructiveHint, true);
  });

  let context;
  await check('a marker added through the second interface is one undo step that edit_undo takes back', async () => {
    const opened = await pilot.callTool({ name: 'project_manage',
      arguments: { operation: 'project', parameters: { action: 'open', name: 'Router Cut' } } });
    assert.equal(envelope(opened).status, 'completed', textOf(opened));
    const listed = await pilot.callTool({ name: 'project_manage',
      arguments: { operation: 'markers', parameters: { action: 'list' } } });
    context = envelope(listed).context;
    assert.equal(typeof context.epoch, 'string');
    const added = await pilot.callTool({ name: 'project_manage',
      arguments: { operation: 'markers', parameters: { action: 'add', name: 'Hook', frame: 12 }, context } });
    const reply = envelope(added);
    assert.equal(reply.status, 'completed', textOf(added));
    assert.equal(reply.data.total, 1);
    assert.equal(reply.data.markers[0].name, 'Hook');
    assert.equal(added.structuredContent.status, 'completed');
    assert.ok(reply.context.revision > context.revision);

    const stale = await pilot.callTool({ name: 'project_manage',
      arguments: { operation: 'markers', parameters: { action: 'add', name: 'Late' }, context } });
    assert.equal(stale.isError, true);
    assert.equal(envelope(stale).error.code, 'stale_context');
    assert.equal(envelope(stale).error.message, 'The active timeline or project revision changed. No edit was applied.');

    const undone = await pilot.callTool({ name: 'edit_undo', arguments: {} });
    assert.equal(envelope(undone).status, 'completed', textOf(undone));
    const after = await pilot.callTool({ name: 'project_manage',
      arguments: { operation: 'markers', parameters: { action: 'list' } } });
    assert.equal(envelope(after).data.total, 0);
  });

  await pilotTransport.terminateSession();
  await pilot.close();
} finally {
  editor.kill('SIGTERM');
  await new Promise((resolve) => editor.once('exit', resolve));
  rmSync(home, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
