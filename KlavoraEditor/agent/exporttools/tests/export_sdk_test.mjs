// The export modes that write no movie, through `KlavoraEditor --headless` (fresh HOME) with the
// official MCP SDK client: the whole project as a portable package that opens again, SubRip and
// WebVTT files of that copy's captions, and destinations that belong to another open project.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startEditor, textOf, until } from './editor_harness.mjs';

const harness = startEditor(process.argv[2], 'klavora-export-sdk-');
const { home, check } = harness;

try {
  const sources = join(home, 'sources');
  mkdirSync(sources);
  const clipFile = join(sources, 'Pattern.mp4');
  execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=30:duration=2',
    '-f', 'lavfi', '-i', 'sine=frequency=440:duration=2', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', clipFile]);

  const runtime = await harness.runtime();
  const { client, transport } = await harness.connect(runtime, '/mcp', 'klavora-export-test');
  const call = (name, args) => client.callTool({ name, arguments: args });
  const json = (result) => {
    assert.notEqual(result.isError, true, textOf(result));
    return JSON.parse(textOf(result));
  };
  const refusal = async (name, args) => {
    const result = await call(name, args);
    assert.equal(result.isError, true, JSON.stringify(args));
    return textOf(result);
  };
  // Work the editor does on its own (facts of freshly read media) may change the project while an
  // export's source is captured; the refusal asks to read the project again and retry, as an agent would.
  const changed = 'The project changed while preparing export source information. Read the current project before exporting.';
  const startExport = async (args) => {
    for (let attempt = 0; ; attempt += 1) {
      const result = await call('export_start', args);
      if (!(result.isError && textOf(result) === changed && attempt < 5)) return json(result);
      console.log('# export_start retried after a project change');
      json(await call('timeline_read', {}));
    }
  };
  const finished = (jobId) => until(`export ${jobId}`, async () => {
    const row = json(await call('export_status', { action: 'list', jobId })).exports[0];
    return ['completed', 'failed', 'canceled'].includes(row.status) ? row : null;
  }, 120);

  const original = join(home, 'Documents/Klavora/Package Source.klproject');
  await check('a project with a clip and a title', async () => {
    json(await call('project_control', { action: 'create', name: 'Package Source', quality: '720p' }));
    const imported = json(await call('media_import', { source: { path: clipFile } }));
    await until('a readable import', async () => {
      const result = await call('clips_place', { entries: [{ mediaRef: imported.mediaRef, startFrame: 0 }] });
      if (result.isError && /reports no length/.test(textOf(result))) return null;
      return json(result);
    });
    json(await call('titles_add', { entries: [{ startFrame: 0, endFrame: 60, content: 'Opening' }] }));
  });

  const backups = join(home, 'Backups');
  mkdirSync(backups);
  const copy = join(backups, 'Copy.klproject');
  await check('export_start klavora writes the whole project as a package', async () => {
    assert.equal(await refusal('export_start', { mode: 'klavora', timelineId: 'x' }),
      'export_start: klavora mode packages every timeline, so it takes no timelineId.');
    const started = json(await call('export_start', { mode: 'klavora', outputPath: join(backups, 'Copy') }));
    assert.deepEqual(Object.keys(started).filter((key) => key !== 'revision'),
      ['jobId', 'mode', 'note', 'path', 'queuePosition', 'status']);
    assert.equal(started.path, copy);
    const row = await finished(started.jobId);
    assert.equal(row.status, 'completed', row.error);
    assert.equal(row.result.copiedInternalMediaCount, 1);
    assert.deepEqual(row.result.missingMedia, []);
    assert.ok(row.result.totalBytes > 0);
    assert.equal(readdirSync(join(copy, 'media')).filter((name) => name.endsWith('.mp4')).length, 1);
    assert.deepEqual(readdirSync(backups).filter((name) => name.includes('partial')), []);
  });

  await check('the package opens again through project_control, with captions added to it', async () => {
    // Two caption groups made from the title: the copy's timeline is edited on disk before it opens.
    const documentFile = join(copy, 'document.json');
    const document = JSON.parse(readFileSync(documentFile, 'utf8'));
    const timeline = document.timelines[0];
    const track = timeline.tracks.find((candidate) => (candidate.clips ?? []).some((clip) => clip.mediaType === 'text'));
    const title = track.clips.find((clip) => clip.mediaType === 'text');
    const cue = (group, startFrame, durationFrames, text) =>
      ({ ...title, id: randomUUID().toUpperCase(), captionGroupId: group, startFrame, durationFrames, text });
    track.clips = [cue('CAPTIONS-ONE', 0, 30, 'First line'), cue('CAPTIONS-ONE', 30, 30, 'Then --> <b>bold</b> & more'),
      cue('CAPTIONS-TWO', 60, 15, 'Other group')];
    writeFileSync(documentFile, JSON.stringify(document));

    const opened = json(await call('project_control', { action: 'open', path: copy }));
    assert.equal(opened.status, 'active');
    const read = json(await call('timeline_read', {}));
    assert.ok(JSON.stringify(read).includes('First line'), 'the copy holds the captions');
  });

  const parseSrt = (text) => text.split('\r\n\r\n').filter(Boolean).map((block) => {
    const [number, times, ...lines] = block.split('\r\n');
    return { number: Number(number), times, text: lines.join('\n') };
  });

  await check('export_start srt and vtt write the caption groups as files', async () => {
    const srt = await startExport({ mode: 'srt' });
    assert.equal(srt.path, join(home, 'Downloads', 'Copy.srt'));
    assert.equal(srt.format, 'SubRip');
    assert.equal(srt.cues, 2);
    assert.equal(srt.captionGroupId, 'CAPTIONS-ONE');
    assert.deepEqual(srt.warnings, ['This timeline has 1 other caption group, left out of this file: CAPTIONS-TWO (1 caption). '
      + 'Name one with captionGroupId to export it instead.']);
    assert.equal((await finished(srt.jobId)).status, 'completed');
    assert.deepEqual(parseSrt(readFileSync(srt.path, 'utf8')), [
      { number: 1, times: '00:00:00,000 --> 00:00:01,000', text: 'First line' },
      { number: 2, times: '00:00:01,000 --> 00:00:02,000', text: 'Then -> <b>bold</b> & more' }]);

    const vtt = await startExport({ mode: 'WebVTT', captionGroupId: 'CAPTIONS-TWO', outputPath: join(backups, 'Other') });
    assert.equal(vtt.path, join(backups, 'Other.vtt'));
    assert.equal((await finished(vtt.jobId)).status, 'completed');
    assert.equal(readFileSync(vtt.path, 'utf8'), 'WEBVTT\n\n00:00:02.000 --> 00:00:02.500\nOther group\n\n');
    const first = await startExport({ mode: 'vtt', captionGroupId: 'CAPTIONS-ONE', outputPath: join(backups, 'One.vtt') });
    assert.equal((await finished(first.jobId)).status, 'completed');
    assert.match(readFileSync(first.path, 'utf8'), /\nThen -&gt; &lt;b&gt;bold&lt;\/b&gt; &amp; more\n/);

    assert.equal(await refusal('export_start', { mode: 'srt', captionGroupId: 'CAPTIONS-NONE' }),
      "export_start: no caption group on this timeline has id 'CAPTIONS-NONE'. timeline_read lists each group's captionGroupId.");
    assert.equal(await refusal('export_start', { mode: 'srt', wordTiming: true }),
      'export_start: wordTiming applies only when mode is vtt.');
  });

  await check('the other open project\'s package and media are refused as destinations', async () => {
    const listed = json(await call('project_control', { action: 'list' }));
    assert.equal(listed.openCount, 2);
    assert.equal(await refusal('export_start', { mode: 'klavora', outputPath: original, overwrite: true }),
      'export_start: outputPath is the open project package "Package Source", and exporting there would overwrite a '
      + 'project in use. Choose another path.');
    const media = readdirSync(join(original, 'media')).find((name) => name.endsWith('.mp4'));
    const message = await refusal('export_start', { outputPath: join(original, 'media', media), overwrite: true });
    assert.match(message, /^export_start: outputPath is ".*", a media file of the open project "Package Source", and exporting there would overwrite that source clip\. Choose another path\.$/);
  });

  await check('export_status dismiss answers for an export without an output check', async () => {
    const xml = await startExport({ mode: 'xml', outputPath: join(backups, 'Cut.xml') });
    assert.equal((await finished(xml.jobId)).status, 'completed');
    assert.ok(existsSync(join(backups, 'Cut.xml')));
    assert.equal(await refusal('export_status', { action: 'dismiss', jobId: xml.jobId }), 'export_status: that export has no output check.');
    assert.equal(await refusal('export_status', { action: 'dismiss', jobId: xml.jobId, findingIds: [] }),
      'export_status: findingIds is empty. Leave it out to dismiss every finding.');
  });

  await transport.terminateSession();
  await client.close();
} finally {
  await harness.finish();
}
