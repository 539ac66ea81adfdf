// Builds a short video through `KlavoraEditor --headless` (fresh HOME) with the official MCP SDK
// client: a new project, two clips made with ffmpeg imported from files, placed one after the
// other with their sound, a title over the first, the saved timeline read back, and the export
// tool answering for itself. Bad sources are refused without leaving anything in the library.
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
  await check('project_control creates the project under Documents', async () => {
    const reply = json(await call('project_control', { action: 'create', name: 'Acceptance Cut' }));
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
    const clips = timeline.tracks.flatMap((track) => track.clips);
    assert.equal(clips.filter((clip) => clip.mediaType === 'video').length, 2);
    assert.equal(clips.filter((clip) => clip.mediaType === 'audio').length, 2);
    const title = clips.find((clip) => clip.mediaType === 'text');
    assert.equal(title.durationFrames, 60);
    assert.deepEqual(readdirSync(join(package_, 'media')).filter((name) => name.startsWith('imported-directory-')), []);
  });

  await check('export_start says it is not built rather than pretending', async () => {
    const result = await call('export_start', {});
    assert.equal(result.isError, true);
    assert.match(textOf(result), /^export_start is not built yet in this editor/);
  });

  await transport.terminateSession();
  await client.close();
} finally {
  await harness.finish();
}
