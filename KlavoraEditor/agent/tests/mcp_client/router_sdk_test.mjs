// Drives `KlavoraEditor --headless` (fresh HOME) with the official MCP SDK client through the agent
// command router: the advertised tools are exactly those built, a stale ifRevision is refused with
// its text, and refusals name what to do.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startEditor, textOf, until } from './editor_harness.mjs';

const harness = startEditor(process.argv[2], 'klavora-router-sdk-');
const check = harness.check;

try {
  const runtime = await harness.runtime();
  const { client, transport } = await harness.connect(runtime, '/mcp', 'klavora-router-test');

  await check('tools/list advertises exactly the built tools, with their catalogue schemas', async () => {
    const { tools } = await client.listTools();
    const names = tools.map((tool) => tool.name);
    assert.equal(names.at(-1), 'project_control');
    for (const name of ['undo', 'timeline_read', 'tracks_edit', 'clips_cut', 'timeline_extract', 'clips_adjust',
      'clips_animate', 'clips_replace', 'transcript_read', 'project_configure', 'media_import', 'media_organize',
      'clips_place', 'clips_splice', 'clips_move', 'clips_delete', 'canvas_arrange', 'transition_place', 'clips_mask',
      'titles_add', 'text_edit', 'timeline_view', 'media_list', 'media_view']) assert.ok(names.includes(name), name);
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

  await check('the read and clip tools answer through the program', async () => {
    const read = await client.callTool({ name: 'timeline_read', arguments: {} });
    assert.notEqual(read.isError, true, textOf(read));
    assert.equal(JSON.parse(textOf(read)).totalFrames, 0);
    const cut = await client.callTool({ name: 'clips_cut', arguments: { trackIndex: 0, frames: [10] } });
    assert.equal(textOf(cut), 'clips_cut.trackIndex is 0, and the timeline has no tracks yet.');
    const transcript = await client.callTool({ name: 'transcript_read', arguments: {} });
    assert.equal(transcript.isError, true);
    assert.match(textOf(transcript), /^transcript_read needs on-device speech recognition, which is not built yet/);
  });

  await check('unbuilt and unknown tools are refused, never faked', async () => {
    const unbuilt = await client.callTool({ name: 'captions_generate', arguments: {} });
    assert.equal(unbuilt.isError, true);
    assert.match(textOf(unbuilt), /^captions_generate is not built yet in this editor/);
    const unknown = await client.callTool({ name: 'generate_video', arguments: {} });
    assert.equal(textOf(unknown),
      "No tool is named 'generate_video'. The tool list this server advertised names every tool.");
  });

  await check('the calls are counted in the usage spool', async () => {
    const spool = join(harness.home, '.local/share/com.klavora.zem/editor-runtime/usage/events.jsonl');
    const events = () => (existsSync(spool) ? readFileSync(spool, 'utf8').split('\n').filter(Boolean).map(JSON.parse) : []);
    const isUnknown = (line) => line.event === 'agent_tool_called' && line.props.outcome === 'unknown_tool';
    const lines = await until('the unknown tool\'s line', () => events().some(isUnknown) && events());
    assert.deepEqual(lines.filter((line) => line.event === 'mcp_session_started').map((line) => line.props.tool), ['undo']);
    const unknown = lines.find(isUnknown);
    assert.deepEqual([unknown.props.tool, unknown.props.client, unknown.props.refusal], ['unknown', 'mcp', 'unsupported']);
  });

  await transport.terminateSession();
  await client.close();

  // The second edit interface on /mcp/v2.
  const { client: pilot, transport: pilotTransport } = await harness.connect(runtime, '/mcp/v2', 'klavora-router-test-v2');
  const envelope = (result) => JSON.parse(textOf(result));

  await check('the second interface lists its built tools with output schemas', async () => {
    assert.equal(pilot.getServerVersion().version, '2.0.0');
    const { tools } = await pilot.listTools();
    const names = tools.map((tool) => tool.name);
    for (const name of ['project_manage', 'inspect', 'library_manage', 'edit_undo', 'edit_snapshot']) assert.ok(names.includes(name), name);
    const snapshotTool = tools.find((tool) => tool.name === 'edit_snapshot');
    assert.equal(snapshotTool.annotations.readOnlyHint, true);
    const manage = tools.find((tool) => tool.name === 'project_manage');
    for (const operation of ['project', 'configure', 'create_timeline', 'select_timeline', 'markers', 'playback'])
      assert.ok(manage.inputSchema.properties.operation.enum.includes(operation), operation);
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

  await check('shot notes and subject tracking answer through the second interface', async () => {
    const { tools } = await pilot.listTools();
    const manage = tools.find((tool) => tool.name === 'project_manage');
    assert.ok(manage.inputSchema.properties.operation.enum.includes('shots'));
    const inspect = tools.find((tool) => tool.name === 'inspect');
    assert.ok(inspect.inputSchema.properties.operation.enum.includes('subject'));
    const listed = await pilot.callTool({ name: 'project_manage',
      arguments: { operation: 'shots', parameters: { action: 'list' } } });
    assert.equal(envelope(listed).status, 'completed', textOf(listed));
    assert.deepEqual(envelope(listed).data, { shots: [], total: 0 });
    const refused = await pilot.callTool({ name: 'project_manage',
      arguments: { operation: 'shots', parameters: { action: 'create', clipId: 'nope', name: 'Open', intent: 'Wide' } } });
    assert.equal(refused.isError, true);
    assert.equal(envelope(refused).error.message, 'Choose a media clip in the active timeline to create a shot.');
    const speech = tools.find((tool) => tool.name === 'speech_apply');
    assert.ok(speech.inputSchema.properties.operation.enum.includes('audio'));
    const audioStatus = await pilot.callTool({ name: 'speech_apply',
      arguments: { operation: 'audio', parameters: { action: 'status' } } });
    assert.equal(envelope(audioStatus).status, 'completed', textOf(audioStatus));
    assert.equal(envelope(audioStatus).data.running, false);
    const noSource = await pilot.callTool({ name: 'library_manage',
      arguments: { operation: 'background_removal', parameters: { action: 'prepare', clipId: 'nope' } } });
    assert.equal(noSource.isError, true);
    assert.equal(envelope(noSource).error.message,
      'Choose one available image or video clip. Open a nested timeline to process its source.');
    const noClip = await pilot.callTool({ name: 'inspect',
      arguments: { operation: 'subject', parameters: { clipId: 'nope' } } });
    assert.equal(noClip.isError, true);
    assert.equal(envelope(noClip).error.message, 'The active timeline has no clip nope.');
  });

  await check('edit_snapshot reads the open project with its context and refuses bad windows', async () => {
    const read = await pilot.callTool({ name: 'edit_snapshot', arguments: { includeLibrary: true } });
    const snap = envelope(read);
    assert.equal(snap.status, 'snapshot', textOf(read));
    assert.equal(snap.apiVersion, 2);
    assert.equal(snap.context.epoch, context.epoch);
    assert.equal(typeof snap.format.fps, 'number');
    assert.ok(Array.isArray(snap.tracks) && Array.isArray(snap.clips) && Array.isArray(snap.assets));
    assert.equal(snap.page.offset, 0);
    const paged = await pilot.callTool({ name: 'edit_snapshot', arguments: { offset: 1, context: snap.context } });
    assert.equal(envelope(paged).status, 'snapshot', textOf(paged));
    const bad = await pilot.callTool({ name: 'edit_snapshot', arguments: { startFrame: 5, endFrame: 5 } });
    assert.equal(bad.isError, true);
    assert.equal(envelope(bad).error.code, 'invalid_request');
  });

  await pilotTransport.terminateSession();
  await pilot.close();
} finally {
  await harness.finish();
}
