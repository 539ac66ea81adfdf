// Builds a short video through `KlavoraEditor --headless` (fresh HOME) with the official MCP SDK
// client: a new project, two clips made with ffmpeg imported from files, placed one after the
// other with their sound, a title over the first, the saved timeline read back, and the cut exported
// and followed to the end, its files checked with ffprobe. Bad sources are refused without leaving anything in the library.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, symlinkSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startEditor, textOf, until } from './editor_harness.mjs';

const harness = startEditor(process.argv[2], 'klavora-tools-sdk-');
const { home, check } = harness;

function makeClip(file, pattern) {
  execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i',
    `${pattern}=size=320x180:rate=30:duration=2`, '-f', 'lavfi', '-i', 'sine=frequency=440:duration=2',
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', file]);
}

try {
  const sources = join(home, 'sources');
  mkdirSync(sources);
  makeClip(join(sources, 'Bars.mp4'), 'smptebars');
  makeClip(join(sources, 'Pattern.mp4'), 'testsrc2');

  const runtime = await harness.runtime();
  const { client, transport } = await harness.connect(runtime, '/mcp', 'klavora-tools-test');
  const call = (name, args) => client.callTool({ name, arguments: args });
  const json = (result) => {
    assert.notEqual(result.isError, true, textOf(result));
    return JSON.parse(textOf(result));
  };

  const package_ = join(home, 'Documents/Klavora/Acceptance Cut.klproject');
  await check('project_control creates the project under Documents with its canvas', async () => {
    const refused = await call('project_control', { action: 'create', name: 'Bad Rate', fps: 0 });
    assert.equal(refused.isError, true);
    assert.equal(textOf(refused), 'project_configure.fps is 0; it takes 1 to 120.');
    assert.equal(existsSync(join(home, 'Documents/Klavora/Bad Rate.klproject')), false);
    const reply = json(await call('project_control', { action: 'create', name: 'Acceptance Cut', quality: '720p' }));
    assert.equal(reply.status, 'created');
    assert.ok(existsSync(package_));
  });

  const refs = {};
  await check('media_import copies both files into the package in the background', async () => {
    for (const name of ['Pattern', 'Bars']) {
      const reply = json(await call('media_import', { source: { path: join(sources, `${name}.mp4`) } }));
      assert.equal(reply.status, 'downloading');
      assert.equal(reply.type, 'video');
      refs[name] = reply.mediaRef;
    }
    await until('the copies', () => readdirSync(join(package_, 'media')).filter((f) => f.endsWith('.mp4')).length === 2);
  });

  await check('bad sources are refused and leave the library alone', async () => {
    const media = join(package_, 'media');
    const before = readdirSync(media).length;
    writeFileSync(join(sources, 'notes.txt'), 'not media');
    const text = await call('media_import', { source: { path: join(sources, 'notes.txt') } });
    assert.equal(text.isError, true);
    const local = await call('media_import', { source: { url: 'https://127.0.0.1/clip.mp4' } });
    assert.equal(local.isError, true);
    assert.equal(textOf(local), 'source.url was refused: the host resolves to a private, loopback, link-local or reserved address.');
    const plain = await call('media_import', { source: { url: 'http://example.com/clip.mp4' } });
    assert.equal(textOf(plain), 'source.url has to be https.');
    const inside = await call('media_import', { source: { path: package_ } });
    assert.equal(textOf(inside), "A folder that contains the project's media storage cannot be imported into it.");
    const linked = join(home, 'linked');
    mkdirSync(linked);
    symlinkSync(join(sources, 'Bars.mp4'), join(linked, 'Bars.mp4'));
    // A folder is copied in the background; a link out of it is never followed, so nothing lands.
    const onlyLinks = json(await call('media_import', { source: { path: linked } }));
    assert.equal(onlyLinks.status, 'downloading');
    assert.equal(readdirSync(media).length, before);
  });

  let placed;
  await check('clips_place puts the clips one after the other with their linked sound', async () => {
    // A copy still being read has no length yet; the placement waits for it.
    placed = await until('readable imports', async () => {
      const result = await call('clips_place', { entries: [
        { mediaRef: refs.Pattern, startFrame: 0 }, { mediaRef: refs.Bars, startFrame: 60 }] });
      if (result.isError && /reports no length/.test(textOf(result))) return null;
      return json(result);
    });
    const pictures = placed.clips.filter((clip) => clip.audio);
    assert.deepEqual(pictures.map((clip) => clip.frames), [[0, 60], [60, 120]]);
  });

  await check('titles_add lays a title over the first clip', async () => {
    const reply = json(await call('titles_add', { entries: [{ startFrame: 0, endFrame: 60, content: 'Opening' }] }));
    assert.equal(reply.clips.length, 1);
    assert.deepEqual(reply.clips[0].frames, [0, 60]);
    assert.equal(reply.addedTracks.length, 1);
  });

  await check('the saved timeline holds the clips, their sound and the title', async () => {
    const document = await until('the saved title', () => {
      const saved = JSON.parse(readFileSync(join(package_, 'document.json'), 'utf8'));
      const clips = (saved.timelines ?? [saved]).flatMap((timeline) => timeline.tracks ?? []).flatMap((track) => track.clips ?? []);
      return clips.some((clip) => (clip.text ?? clip.textContent) === 'Opening') ? saved : null;
    });
    const timeline = (document.timelines ?? [document])[0];
    assert.equal(timeline.fps, 30);
    assert.deepEqual([timeline.width, timeline.height], [1280, 720]);
    const clips = timeline.tracks.flatMap((track) => track.clips);
    assert.equal(clips.filter((clip) => clip.mediaType === 'video').length, 2);
    assert.equal(clips.filter((clip) => clip.mediaType === 'audio').length, 2);
    const title = clips.find((clip) => clip.mediaType === 'text');
    assert.equal(title.durationFrames, 60);
    assert.deepEqual(readdirSync(join(package_, 'media')).filter((name) => name.startsWith('imported-directory-')), []);
  });

  await check('timeline_view shows the cut as JPEG frames with the clips each one holds', async () => {
    const result = await call('timeline_view', { startFrame: 0, endFrame: 120, maxFrames: 2 });
    assert.notEqual(result.isError, true, textOf(result));
    const images = result.content.filter((block) => block.type === 'image');
    assert.equal(images.length, 2);
    assert.equal(images[0].mimeType, 'image/jpeg');
    const details = JSON.parse(textOf(result));
    assert.deepEqual(details.frames.map((frame) => frame.frame), [30, 90]);
    assert.equal(details.frames[0].clips.length, 2);  // the first clip and the title over it
  });

  // Follows one export through export_status until it ends, and returns its last row.
  const finished = (jobId) => until(`export ${jobId}`, async () => {
    const row = json(await call('export_status', { action: 'list', jobId })).exports[0];
    return ['completed', 'failed', 'canceled'].includes(row.status) ? row : null;
  }, 120);
  const probe = (file) => JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_streams', '-show_format',
    '-of', 'json', '--', file], { encoding: 'utf8' }));

  await check('export_start renders the cut into Downloads and export_status follows it to the end', async () => {
    const started = json(await call('export_start', {}));
    const expected = join(home, 'Downloads', 'Acceptance Cut.mp4');
    assert.equal(started.path, expected);
    assert.match(started.jobId, /^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$/);
    assert.equal(started.mode, 'video');
    assert.equal(started.format, 'H.264');
    assert.equal(started.durationFrames, 120);
    assert.equal(started.fps, 30);
    const row = await finished(started.jobId);
    assert.equal(row.status, 'completed', row.error);
    assert.equal(row.path, expected);
    const media = probe(expected);
    const video = media.streams.find((stream) => stream.codec_type === 'video');
    assert.equal(video.codec_name, 'h264');
    assert.deepEqual([video.width, video.height], [1280, 720]);
    assert.ok(media.streams.some((stream) => stream.codec_type === 'audio'), 'the export has sound');
    assert.ok(Math.abs(Number(media.format.duration) - 4) < 0.2, `duration ${media.format.duration}`);

    // A second automatic export never replaces the first: it takes the next free name.
    const again = json(await call('export_start', { mode: 'audio', range: { startFrame: 30, endFrame: 60 } }));
    assert.equal(again.path, join(home, 'Downloads', 'Acceptance Cut.wav'));
    assert.equal((await finished(again.jobId)).status, 'completed');
    const audio = probe(again.path);
    assert.equal(audio.streams[0].codec_type, 'audio');
    assert.ok(Math.abs(Number(audio.format.duration) - 1) < 0.1, `duration ${audio.format.duration}`);
    const listed = json(await call('export_status', { action: 'list' })).exports.map((entry) => entry.jobId);
    assert.deepEqual(listed, [started.jobId, again.jobId]);
  });

  await check('export_start refuses bad arguments and destinations before queueing anything', async () => {
    const existing = join(home, 'Downloads', 'Acceptance Cut.mp4');
    for (const [args, message] of [
      [{ mode: 'mp4' }, "export_start.mode 'mp4' is not one of: video, audio, xml, fcpxml, klavora, srt, vtt."],
      [{ mode: 'audio', codec: 'h264' }, 'export_start: codec applies only when mode is video.'],
      [{ range: { startFrame: 5, endFrame: 5 } }, 'export_start.range must have 0 <= startFrame < endFrame; endFrame is excluded.'],
      [{ range: { startFrame: 0, endFrame: 500 } }, 'export_start: The export range must start at or after frame 0 and end after its start, within the timeline.'],
      [{ outputPath: 'cut.mp4' }, 'export_start.outputPath needs an absolute path.'],
      [{ outputPath: join(home, 'cut.wav') }, 'export_start: a H.264 export is written as .mp4; change the outputPath extension.'],
      [{ outputPath: join(home, 'missing', 'cut.mp4') }, 'export_start: the folder in outputPath does not exist.'],
      [{ outputPath: existing }, 'export_start: a file already exists at outputPath, and overwrite is false.'],
      [{ outputPath: join(package_, 'media'), overwrite: true }, 'export_start.outputPath names a folder; add a file name.'],
    ]) {
      const result = await call('export_start', args);
      assert.equal(result.isError, true, JSON.stringify(args));
      assert.equal(textOf(result), message);
    }
    assert.equal(json(await call('export_status', { action: 'list' })).exports.length, 2);
    const unknown = await call('export_status', { action: 'cancel', jobId: '00000000-0000-0000-0000-000000000000' });
    assert.equal(textOf(unknown), 'export_status: no export with that jobId belongs to this project.');
  });

  await transport.terminateSession();
  await client.close();
} finally {
  await harness.finish();
}
