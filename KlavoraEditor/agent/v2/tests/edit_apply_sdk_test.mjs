// Drives `KlavoraEditor --headless` (fresh HOME) on /mcp/v2 with the official MCP SDK client: a recipe
// that places an ffmpeg-made clip and a title is one applied edit whose receipt an identical retry
// gets again; a rendered edit preview is polled to its two movies (checked with ffprobe) and stills,
// then applied by its previewId; edit_undo takes the edit back.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startEditor, textOf, until } from './editor_harness.mjs';

const harness = startEditor(process.argv[2], 'klavora-edit-apply-sdk-');
const { home, check } = harness;

try {
  const sources = join(home, 'sources');
  mkdirSync(sources);
  const clipFile = join(sources, 'Bars.mp4');
  execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i',
    'smptebars=size=320x180:rate=30:duration=3', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=3',
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', clipFile]);

  const runtime = await harness.runtime();
  const { client, transport } = await harness.connect(runtime, '/mcp/v2', 'klavora-edit-apply-test');
  const call = (name, args) => client.callTool({ name, arguments: args });
  const envelope = (result) => JSON.parse(textOf(result));

  await check('edit_apply is listed after edit_snapshot, and inspect offers edit_preview', async () => {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.slice(-2).map((tool) => tool.name), ['edit_snapshot', 'edit_apply']);
    const apply = tools.at(-1);
    assert.equal(apply.inputSchema.properties.actions.maxItems, 32);
    assert.equal(apply.annotations.destructiveHint, true);
    const inspect = tools.find((tool) => tool.name === 'inspect');
    assert.ok(inspect.inputSchema.properties.operation.enum.includes('edit_preview'));
  });

  let assetId;
  await check('a project with an imported clip', async () => {
    const created = await call('project_manage', { operation: 'project', parameters: { action: 'create', name: 'Recipe Cut' } });
    assert.equal(envelope(created).status, 'completed', textOf(created));
    // The new project comes with its first snapshot page and the context to edit it with.
    assert.equal(envelope(created).data.snapshot.status, 'snapshot');
    assert.deepEqual(envelope(created).context, envelope(created).data.snapshot.context);
    const imported = await call('library_manage', { operation: 'import', parameters: { source: { path: clipFile } } });
    assert.equal(envelope(imported).status, 'completed', textOf(imported));
    assetId = envelope(imported).data.mediaRef;
    assert.equal(typeof assetId, 'string');
  });

  let applied;
  const recipe = () => ({
    requestId: 'open-1',
    actions: [
      { kind: 'place', as: 'main', assetId, atFrame: 0, durationFrames: 60 },
      { kind: 'title', as: 'caption', text: 'Hello', atFrame: 0, durationFrames: 30, look: { size: 48 } },
    ],
  });
  await check('a recipe applies as one edit and reports what it created', async () => {
    // The copy is still being read at first; until then the place is refused and nothing changes.
    const result = await until('a readable import', async () => {
      const attempt = await call('edit_apply', recipe());
      const body = envelope(attempt);
      if (body.status === 'rejected' && /no length|not ready|still being/i.test(body.error.message)) return null;
      return attempt;
    }, 60);
    applied = envelope(result);
    assert.equal(applied.status, 'applied', textOf(result));
    assert.equal(applied.requestId, 'open-1');
    assert.deepEqual(Object.keys(applied.results).sort(), ['caption', 'main']);
    assert.ok(applied.counts.created >= 3, JSON.stringify(applied.counts));  // picture, its sound, the title
    assert.ok(applied.clips.some((clip) => clip.id === applied.results.caption && clip.text === 'Hello'));
    assert.equal(result.structuredContent.status, 'applied');
  });

  await check('the identical request replays its receipt; another recipe under its id is refused', async () => {
    const again = envelope(await call('edit_apply', recipe()));
    assert.equal(again.replayed, true);
    assert.deepEqual(again.changes, applied.changes);
    const other = recipe();
    other.actions.pop();
    const conflict = await call('edit_apply', other);
    assert.equal(conflict.isError, true);
    assert.equal(envelope(conflict).error.code, 'request_conflict');
    const snapshot = envelope(await call('edit_snapshot', {}));
    assert.equal(snapshot.page.totalClips, 3);
    assert.deepEqual(snapshot.context, applied.context);
  });

  await check('an edit preview renders both cuts, shows stills and applies by its id', async () => {
    const actions = [{ kind: 'adjust', clipId: applied.results.main, opacity: 0.5 }];
    const started = envelope(await call('inspect', {
      operation: 'edit_preview', parameters: { action: 'start', actions, startFrame: 0, endFrame: 30 } }));
    assert.equal(started.status, 'completed', JSON.stringify(started));
    assert.equal(started.data.state, 'rendering');
    const id = started.data.id;
    const ready = await until('the rendered preview', async () => {
      const status = envelope(await call('inspect', { operation: 'edit_preview', parameters: { action: 'status', id } }));
      assert.notEqual(status.data.state, 'failed', JSON.stringify(status.data));
      return status.data.state === 'ready' ? status.data : null;
    }, 180);
    assert.equal(ready.stale, false);
    for (const path of [ready.beforePath, ready.candidatePath]) {
      assert.ok(existsSync(path), path);
      const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-print_format', 'json', '-show_streams', path]));
      const video = probe.streams.find((stream) => stream.codec_type === 'video');
      assert.equal(video.codec_name, 'h264');
      assert.equal(Math.min(video.width, video.height), 720);
    }
    const stills = await call('inspect', { operation: 'edit_preview', parameters: { action: 'status', id, frames: true } });
    assert.equal(stills.content.length, 13);
    assert.deepEqual(stills.content.slice(1, 4).map((block) => block.type), ['text', 'image', 'text']);
    assert.equal(stills.content[1].text, 'before, source frame 5');
    assert.equal(stills.content[2].mimeType, 'image/jpeg');

    const viaPreview = envelope(await call('edit_apply', { actions, previewId: id }));
    assert.equal(viaPreview.status, 'applied', JSON.stringify(viaPreview));
    assert.deepEqual(viaPreview.changes.updated, [applied.results.main]);
    const after = envelope(await call('inspect', { operation: 'edit_preview', parameters: { action: 'status', id } }));
    assert.equal(after.data.state, 'applied');
    assert.equal(after.data.stale, true);
  });

  await check('edit_undo takes the latest recipe back', async () => {
    const undone = envelope(await call('edit_undo', {}));
    assert.equal(undone.status, 'completed', JSON.stringify(undone));
    const snapshot = envelope(await call('edit_snapshot', {}));
    const main = snapshot.clips.find((clip) => clip.id === applied.results.main);
    assert.ok(main);
    assert.equal(snapshot.page.totalClips, 3);
  });

  await check('a new timeline comes with its empty snapshot and its own context', async () => {
    const made = await call('project_manage', { operation: 'create_timeline', parameters: {} });
    const body = envelope(made);
    assert.equal(body.status, 'completed', textOf(made));
    assert.equal(body.data.snapshot.page.totalClips, 0);
    assert.notEqual(body.context.timelineId, applied.context.timelineId);
    assert.deepEqual(body.context, body.data.snapshot.context);
  });

  await transport.terminateSession();
  await client.close();
} finally {
  await harness.finish();
}
