// delivery_manage frame_image through `KlavoraEditor --headless` (fresh HOME) with the official MCP
// SDK client: an ffmpeg clip placed on a new project, the frame under the playhead saved as a PNG
// that ffprobe reads at the timeline's size, and the destinations the operation refuses.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startEditor, textOf, until } from './editor_harness.mjs';

const harness = startEditor(process.argv[2], 'klavora-frame-sdk-');
const { home, check } = harness;

const probe = (file) => JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries',
  'stream=codec_name,width,height', '-of', 'json', '--', file]).toString()).streams[0];
// Mean luma of a picture (0 to 255), so a black frame reported as saved fails.
const meanLuma = (file) => Number(execFileSync('ffprobe', ['-v', 'error', '-f', 'lavfi', '-i', `movie=${file},signalstats`,
  '-show_entries', 'frame_tags=lavfi.signalstats.YAVG', '-of', 'csv=p=0']).toString().trim().split('\n')[0]);

try {
  const sources = join(home, 'sources');
  const shots = join(home, 'shots');
  mkdirSync(sources);
  mkdirSync(shots);
  const clip = join(sources, 'Pattern.mp4');
  execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=30:duration=2',
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', clip]);

  const runtime = await harness.runtime();
  const { client, transport } = await harness.connect(runtime, '/mcp', 'klavora-frame-test');
  const call = async (name, args) => {
    const result = await client.callTool({ name, arguments: args });
    assert.notEqual(result.isError, true, textOf(result));
    return JSON.parse(textOf(result));
  };
  await call('project_control', { action: 'create', name: 'Frames' });
  const { mediaRef } = await call('media_import', { source: { path: clip } });
  await until('a readable import', async () => {
    const result = await client.callTool({ name: 'clips_place', arguments: { entries: [{ mediaRef, startFrame: 0 }] } });
    if (result.isError && /reports no length/.test(textOf(result))) return null;
    assert.notEqual(result.isError, true, textOf(result));
    return true;
  });

  const { client: pilot, transport: pilotTransport } = await harness.connect(runtime, '/mcp/v2', 'klavora-frame-test-v2');
  const service = async (name, operation, parameters) =>
    JSON.parse(textOf(await pilot.callTool({ name, arguments: { operation, parameters } })));
  const save = (parameters) => service('delivery_manage', 'frame_image', { action: 'save', ...parameters });
  assert.equal((await service('project_manage', 'project', { action: 'open', name: 'Frames' })).status, 'completed');

  await check('delivery_manage lists frame_image', async () => {
    const tool = (await pilot.listTools()).tools.find((entry) => entry.name === 'delivery_manage');
    assert.ok(tool.inputSchema.properties.operation.enum.includes('frame_image'), JSON.stringify(tool.inputSchema));
    assert.match(tool.description, /frame_image: parameters \{action\* \(save\), outputPath, overwrite\}/);
  });

  const frame = join(shots, 'frame.png');
  await check('the frame under the playhead is saved as a PNG of the timeline size', async () => {
    assert.equal((await service('project_manage', 'playback', { action: 'seek', frame: 15 })).status, 'completed');
    const saved = await save({ outputPath: frame });
    assert.equal(saved.status, 'completed', JSON.stringify(saved));
    assert.equal(saved.data.path, frame);
    assert.equal(saved.data.frame, 15);
    assert.ok(saved.context.revision >= 0);
    const stream = probe(frame);
    assert.equal(stream.codec_name, 'png');
    assert.equal(stream.width, saved.data.width);
    assert.equal(stream.height, saved.data.height);
    const timeline = await call('timeline_read', {});
    assert.deepEqual([saved.data.width, saved.data.height], [timeline.width, timeline.height]);
    assert.ok(meanLuma(frame) > 30, 'the saved frame is not black');
    assert.deepEqual(readdirSync(shots), ['frame.png']);
  });

  await check('an existing file is kept unless overwrite is true', async () => {
    const before = statSync(frame).mtimeMs;
    const refused = await save({ outputPath: frame });
    assert.equal(refused.status, 'rejected');
    assert.equal(refused.error.message, 'A file already exists at that location. Choose another filename or allow replacement.');
    assert.equal(statSync(frame).mtimeMs, before);
    const replaced = await save({ outputPath: frame, overwrite: true });
    assert.equal(replaced.status, 'completed', JSON.stringify(replaced));
    assert.equal(probe(frame).codec_name, 'png');
    assert.deepEqual(readdirSync(shots), ['frame.png']);
  });

  await check('destinations outside the rules are refused and nothing is written', async () => {
    writeFileSync(join(shots, 'keep.txt'), 'x');
    const refusals = [
      [{ outputPath: 'shots/relative.png' }, 'outputPath must be an absolute PNG path.'],
      [{ outputPath: join(home, 'missing', 'frame.png') }, 'frame_image: the folder in outputPath does not exist.'],
      [{ outputPath: shots }, 'frame_image.outputPath names a folder; add a file name.'],
      [{ outputPath: join(shots, 'frame.jpg') }, 'Choose a PNG image file for this frame.'],
      [{ outputPath: join(shots, 'other.png'), overwrite: 'yes' }, 'overwrite must be true or false.'],
      [{ outputPath: join(shots, 'other.png'), frame: 3 }, null],
    ];
    for (const [parameters, message] of refusals) {
      const reply = await save(parameters);
      assert.equal(reply.status, 'rejected', JSON.stringify(reply));
      if (message) assert.equal(reply.error.message, message);
    }
    const unknown = await service('delivery_manage', 'frame_image', { action: 'export', outputPath: join(shots, 'x.png') });
    assert.equal(unknown.error.message, "Choose an action from the operation's schema.");
    assert.ok(!existsSync(join(home, 'missing')));
    assert.deepEqual(readdirSync(shots).sort(), ['frame.png', 'keep.txt']);
  });

  await pilotTransport.close();
  await transport.close();
} finally {
  await harness.finish();
}
