// The media tools through `KlavoraEditor --headless` (fresh HOME) with the official MCP SDK client:
// silence_trim takes the quiet stretch out of an ffmpeg-made talk with a silent gap, transcript_cut
// checks and refuses, and on /mcp/v2 clip_media reverses a clip into a new file (checked with
// ffprobe), revisions saves the cut, voiceover reports its recorder, and source_record inspects the
// record an export leaves beside its output.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startEditor, textOf, until } from './editor_harness.mjs';

const harness = startEditor(process.argv[2], 'klavora-mediaops-sdk-');
const { home, check } = harness;
const probe = (file) => JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_streams', '-show_format',
  '-of', 'json', '--', file], { encoding: 'utf8' }));

try {
  // Six seconds of picture with voice-band noise for speech, silent from 2 s to 4 s.
  const sources = join(home, 'sources');
  mkdirSync(sources);
  const talk = join(sources, 'Talk.mp4');
  execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=30:duration=6',
    '-f', 'lavfi', '-i', 'anoisesrc=color=white:amplitude=0.6:sample_rate=48000:duration=6',
    '-af', "bandpass=f=1200:width_type=h:w=2000,volume=enable='between(t,2,4)':volume=0",
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', talk]);

  const runtime = await harness.runtime();
  const { client, transport } = await harness.connect(runtime, '/mcp', 'klavora-mediaops-test');
  const call = (name, args) => client.callTool({ name, arguments: args });
  const json = (result) => {
    assert.notEqual(result.isError, true, textOf(result));
    return JSON.parse(textOf(result));
  };
  const package_ = join(home, 'Documents/Klavora/Media Ops.klproject');
  const savedClips = () => {
    const saved = JSON.parse(readFileSync(join(package_, 'document.json'), 'utf8'));
    return (saved.timelines ?? [saved])[0].tracks.flatMap((track) => track.clips.map((clip) => ({ ...clip, track: track.type })));
  };

  let placed;
  await check('the talk is imported and placed with its sound', async () => {
    const { tools } = await client.listTools();
    for (const name of ['silence_trim', 'transcript_cut']) assert.ok(tools.some((tool) => tool.name === name), name);
    json(await call('project_control', { action: 'create', name: 'Media Ops' }));
    const imported = json(await call('media_import', { source: { path: talk } }));
    placed = await until('a readable import', async () => {
      const result = await call('clips_place', { entries: [{ mediaRef: imported.mediaRef, startFrame: 0 }] });
      if (result.isError && /reports no length/.test(textOf(result))) return null;
      return json(result);
    });
    assert.ok(placed.clips.some((clip) => clip.audio), JSON.stringify(placed));  // the picture with its linked sound
  });

  await check('silence_trim takes the silent two seconds out of picture and sound as one step', async () => {
    assert.equal(textOf(await call('silence_trim', { all: true })), "silence_trim does not take 'all'. It takes: none.");
    const trimmed = json(await call('silence_trim', {}));
    assert.equal(trimmed.sectionsRemoved, 1, JSON.stringify(trimmed));
    assert.ok(trimmed.removedFrames > 40 && trimmed.removedFrames < 60, JSON.stringify(trimmed));
    const clips = await until('the saved trim', () => {
      const all = savedClips();
      const frames = (type) => all.filter((clip) => clip.mediaType === type).reduce((sum, clip) => sum + clip.durationFrames, 0);
      return frames('audio') === 180 - trimmed.removedFrames ? all : null;
    });
    const frames = (type) => clips.filter((clip) => clip.mediaType === type).reduce((sum, clip) => sum + clip.durationFrames, 0);
    assert.equal(frames('video'), 180 - trimmed.removedFrames);  // the linked picture follows
  });

  await check('transcript_cut checks its selectors, then says speech recognition is not built', async () => {
    assert.equal(textOf(await call('transcript_cut', { words: [1], matches: ['erm'] })),
      'transcript_cut: send words or matches, not both.');
    const refused = await call('transcript_cut', { words: [[0, 2]], pacing: 'tight' });
    assert.equal(refused.isError, true);
    assert.equal(textOf(refused), 'transcript_cut needs on-device speech recognition, which is not built yet in this editor.');
  });

  // The second edit interface on the same project.
  const { client: pilot, transport: pilotTransport } = await harness.connect(runtime, '/mcp/v2', 'klavora-mediaops-v2');
  const manage = async (tool, operation, parameters) =>
    JSON.parse(textOf(await pilot.callTool({ name: tool, arguments: { operation, parameters } })));

  await check('clip_media reverses the picture and its sound into one new file in the package', async () => {
    const opened = await manage('project_manage', 'project', { action: 'open', name: 'Media Ops' });
    assert.equal(opened.status, 'completed', JSON.stringify(opened));
    const { tools } = await pilot.listTools();
    const operations = tools.find((tool) => tool.name === 'project_manage').inputSchema.properties.operation.enum;
    for (const name of ['clip_media', 'voiceover', 'revisions']) assert.ok(operations.includes(name), name);
    const picture = savedClips().find((clip) => clip.mediaType === 'video');
    const before = readdirSync(join(package_, 'media'));
    const reversed = await manage('project_manage', 'clip_media', { action: 'reverse', clipIds: [picture.id] });
    assert.equal(reversed.status, 'completed', JSON.stringify(reversed));
    assert.equal(reversed.data.clipIds.length, 2);  // the picture and its linked sound
    assert.equal(reversed.data.running, false);
    const added = readdirSync(join(package_, 'media')).filter((name) => !before.includes(name));
    assert.equal(added.length, 1, added.join());
    const media = probe(join(package_, 'media', added[0]));
    assert.ok(media.streams.some((stream) => stream.codec_type === 'video'));
    assert.ok(Math.abs(Number(media.format.duration) - 6) < 0.2, `duration ${media.format.duration}`);
    const refused = await manage('project_manage', 'clip_media', { action: 'reverse', clipIds: [] });
    assert.equal(refused.error.message, 'reverse needs clipIds.');
    // speech_apply silence is silence_trim: the gap is gone already.
    const silence = await manage('speech_apply', 'silence', {});
    assert.equal(silence.status, 'rejected', JSON.stringify(silence));
    assert.match(JSON.stringify(silence.data), /found nothing to remove/);
  });

  await check('revisions saves the working cut without touching it, and voiceover reports an idle recorder', async () => {
    const listed = await manage('project_manage', 'revisions', { action: 'list' });
    assert.equal(listed.status, 'completed', JSON.stringify(listed));
    assert.deepEqual(listed.data.revisions, []);
    const saved = await manage('project_manage', 'revisions',
      { action: 'save', name: 'Trimmed', historyRevision: listed.data.historyRevision });
    assert.equal(saved.status, 'completed', JSON.stringify(saved));
    assert.deepEqual(saved.data.revisions.map((entry) => entry.name), ['Trimmed']);
    const copyPath = join(home, 'Trimmed Copy.klproject');
    const copied = await manage('project_manage', 'revisions',
      { action: 'copy', id: saved.data.revisions[0].id, outputPath: copyPath });
    assert.equal(copied.status, 'accepted', JSON.stringify(copied));
    assert.equal(copied.data.path, copyPath);
    await until('the copied project', () => existsSync(join(copyPath, 'document.json')), 60);
    const copiedClips = JSON.parse(readFileSync(join(copyPath, 'document.json'), 'utf8'));
    assert.ok(JSON.stringify(copiedClips).includes('"mediaType":"audio"'));
    const stale = await manage('project_manage', 'revisions',
      { action: 'delete', id: saved.data.revisions[0].id, historyRevision: listed.data.historyRevision });
    assert.equal(stale.error.message, 'The revision library changed. Reload it before trying again.');
    const voice = await manage('project_manage', 'voiceover', { action: 'status' });
    assert.deepEqual(voice.data, { elapsedSeconds: 0, state: 'idle' });
    // Without a microphone the start is refused by the recorder; with one it records. Either way
    // cancel leaves the take unplaced.
    const clipsBefore = savedClips().length;
    const started = await manage('project_manage', 'voiceover', { action: 'start', playAlong: false });
    if (started.status === 'completed') assert.equal(started.data.state, 'recording');
    else assert.equal(started.error.code, 'invalid_request', JSON.stringify(started));
    const cancelled = await manage('project_manage', 'voiceover', { action: 'cancel' });
    assert.equal(cancelled.data.state, 'cancelled', JSON.stringify(cancelled));
    assert.equal(savedClips().length, clipsBefore);
  });

  await check('source_record inspects the record an export leaves beside its output', async () => {
    const started = json(await call('export_start', {}));
    const row = await until('the export', async () => {
      const entry = json(await call('export_status', { action: 'list', jobId: started.jobId })).exports[0];
      return ['completed', 'failed', 'canceled'].includes(entry.status) ? entry : null;
    }, 120);
    assert.equal(row.status, 'completed', row.error);
    const downloads = join(home, 'Downloads');
    const record = readdirSync(downloads).find((name) => name.endsWith('.klsource.json'));
    assert.ok(record, readdirSync(downloads).join());
    const inspected = await manage('delivery_manage', 'source_record', { action: 'inspect', path: join(downloads, record) });
    assert.equal(inspected.status, 'completed', JSON.stringify(inspected));
    assert.equal(inspected.data.outputPath, started.path);
    assert.equal(inspected.data.outputMatches, true);
    assert.equal(inspected.data.missingMedia, 0);
    const copyPath = join(home, 'Exported Edit.klproject');
    const copied = await manage('delivery_manage', 'source_record',
      { action: 'copy', path: join(downloads, record), outputPath: copyPath });
    assert.equal(copied.status, 'accepted', JSON.stringify(copied));
    assert.equal(copied.data.missingMedia, 0);
    await until('the project copied from the record', () => existsSync(join(copyPath, 'document.json')), 60);
    const relative = await manage('delivery_manage', 'source_record', { action: 'inspect', path: record });
    assert.equal(relative.error.message, 'path must be absolute.');
  });

  await pilotTransport.terminateSession();
  await pilot.close();
  await transport.terminateSession();
  await client.close();
} finally {
  await harness.finish();
}
