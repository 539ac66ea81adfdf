// The look tools through `KlavoraEditor --headless` (fresh HOME) with the official MCP SDK client:
// an ffmpeg clip placed on a new project, measured with color_scopes, graded with color_grade (a
// LUT copied into the editor's LUT library) and measured again, and given a non-grade effect with
// effects_edit; bad values are refused with the tools' own sentences.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startEditor, textOf, until } from './editor_harness.mjs';

const harness = startEditor(process.argv[2], 'klavora-looks-sdk-');
const { home, check } = harness;

try {
  const sources = join(home, 'sources');
  mkdirSync(sources);
  const bars = join(sources, 'Bars.mp4');
  execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'smptebars=size=320x180:rate=30:duration=2',
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', bars]);
  const cube = join(sources, 'invert.cube');
  writeFileSync(cube, 'LUT_3D_SIZE 2\n1 1 1\n0 1 1\n1 0 1\n0 0 1\n1 1 0\n0 1 0\n1 0 0\n0 0 0\n');

  const runtime = await harness.runtime();
  const { client, transport } = await harness.connect(runtime, '/mcp', 'klavora-looks-test');
  const call = (name, args) => client.callTool({ name, arguments: args });
  const json = (result) => {
    assert.notEqual(result.isError, true, textOf(result));
    return JSON.parse(textOf(result));
  };

  await check('the look tools are listed', async () => {
    const names = (await client.listTools()).tools.map((tool) => tool.name);
    for (const name of ['color_grade', 'effects_edit', 'color_scopes']) assert.ok(names.includes(name), name);
  });

  let clipId;
  await check('a clip made with ffmpeg lands on a new project', async () => {
    json(await call('project_control', { action: 'create', name: 'Looks' }));
    const { mediaRef } = json(await call('media_import', { source: { path: bars } }));
    const placed = await until('a readable import', async () => {
      const result = await call('clips_place', { entries: [{ mediaRef, startFrame: 0 }] });
      if (result.isError && /reports no length/.test(textOf(result))) return null;
      return json(result);
    });
    clipId = placed.clips[0].id;
  });

  const scopes = async (args) => {
    const result = await call('color_scopes', args);
    assert.notEqual(result.isError, true, textOf(result));
    assert.equal(result.content[0].type, 'image');
    assert.equal(result.content[0].mimeType, 'image/jpeg');
    return JSON.parse(result.content.at(-1).text).clip;
  };

  await check('a grade changes the measured picture, and a LUT is copied into the library', async () => {
    const before = await scopes({ clipId });
    assert.ok(before.saturation > 0.3, JSON.stringify(before));
    const graded = json(await call('color_grade', { clipIds: [clipId], adjustments: { saturation: -100, exposure: 1 } }));
    assert.deepEqual(graded.clips[0].color, { adjustments: { exposure: 1, saturation: -100 } });
    const after = await scopes({ clipId });
    assert.ok(after.saturation < 0.03, JSON.stringify(after));
    assert.ok(after.luma.mean > before.luma.mean);

    json(await call('color_grade', { clipIds: [clipId], reset: true, lut: { path: cube } }));
    const library = join(home, '.local/share/KlavoraEditor/luts');
    const read = json(await call('timeline_read', {}));
    const row = read.tracks.flatMap((track) => track.clips ?? []).find((clip) => clip.id === clipId);
    assert.ok(row.color.lut.path.includes('/KlavoraEditor/luts/'), JSON.stringify(row.color));
    assert.ok(existsSync(row.color.lut.path));
    assert.equal(row.color.lut.mix, 100);
    const inverted = await scopes({ clipId });
    assert.ok(Math.abs(inverted.luma.mean - (1 - before.luma.mean)) < 0.08, `${inverted.luma.mean} ${before.luma.mean} ${library}`);
  });

  await check('effects_edit adds a vignette and refuses grade types', async () => {
    const reply = json(await call('effects_edit', { clipIds: [clipId], effects: [{ type: 'finish.vignette', params: { strength: 80 } }] }));
    assert.deepEqual(reply.clips[0].effects, [{ type: 'finish.vignette', params: { strength: 80, size: 55, curvature: 50, falloff: 65 } }]);
    const refused = await call('effects_edit', { clipIds: [clipId], effects: [{ type: 'grade.exposure' }] });
    assert.equal(refused.isError, true);
    assert.equal(textOf(refused), "'grade.exposure' is part of the grade; set it with color_grade.");
  });

  await check('bad grade values are refused', async () => {
    const refused = await call('color_grade', { clipIds: [clipId], adjustments: { temperature: 500 } });
    assert.equal(refused.isError, true);
    assert.equal(textOf(refused),
      'color_grade.adjustments.temperature is 500.0; it takes 1800.0 to 15000.0 kelvin: 6500 is neutral, and higher is warmer.');
    const missing = await call('color_grade', { clipIds: [clipId], lut: { path: join(sources, 'none.cube') } });
    assert.equal(textOf(missing), `There is no file at path: ${join(sources, 'none.cube')}`);
  });

  await check('the extended title keys are drawn', async () => {
    const frameAt = async (frame) => {
      const result = await call('timeline_view', { startFrame: frame, endFrame: frame + 1, maxFrames: 1 });
      assert.notEqual(result.isError, true, textOf(result));
      return result.content.find((block) => block.type === 'image').data;
    };
    const title = json(await call('titles_add', { entries: [{ startFrame: 30, endFrame: 60, content: 'Styled' }] })).clips[0];
    const plain = await frameAt(40);
    json(await call('text_edit', { clipIds: [title.id], gradient: ['#FF0000', '#0000FF'], backgroundPadding: [40, 80],
      backgroundRadius: 30, backgroundBorderColor: '#00FF00', letterSpacing: 40 }));
    assert.notEqual(await frameAt(40), plain);
    const refused = await call('text_edit', { clipIds: [title.id], style: 'karaoke' });
    assert.equal(textOf(refused), 'text_edit.style is not built yet in this editor; leave it out.');
  });

  await check('the second interface checks text layout, keeps saved looks and prepares a LUT', async () => {
    const title = json(await call('titles_add', { entries: [{ startFrame: 0, endFrame: 30, content: 'Saved look', fontWeight: 800,
      gradient: ['#FFFFFF', '#FFD60A'], animation: 'fadeIn' }] })).clips[0];
    const { client: pilot, transport: pilotTransport } = await harness.connect(runtime, '/mcp/v2', 'klavora-looks-test-v2');
    const service = async (name, operation, parameters) =>
      JSON.parse(textOf(await pilot.callTool({ name, arguments: { operation, parameters } })));
    assert.equal((await service('project_manage', 'project', { action: 'open', name: 'Looks' })).status, 'completed');
    const { tools } = await pilot.listTools();
    const operations = (name) => tools.find((tool) => tool.name === name).inputSchema.properties.operation.enum;
    for (const operation of ['text_looks', 'prepare_look']) assert.ok(operations('library_manage').includes(operation), operation);
    for (const operation of ['text_layout', 'guides']) assert.ok(operations('inspect').includes(operation), operation);
    const guides = await service('inspect', 'guides', {});
    assert.equal(guides.status, 'completed', JSON.stringify(guides));
    assert.deepEqual([guides.data.profile, guides.data.enabled, guides.data.visible], ['title', false, false]);
    assert.deepEqual(guides.data.safeRect, { x: 0.1, y: 0.1, width: 0.8, height: 0.8 });

    const layout = await service('inspect', 'text_layout', { frame: 10 });
    assert.equal(layout.status, 'completed', JSON.stringify(layout));
    assert.equal(layout.data.frame, 10);
    assert.ok(Array.isArray(layout.data.findings));
    const outside = await service('inspect', 'text_layout', { frame: 100000 });
    assert.equal(outside.error.message, 'Choose a frame within the active timeline.');

    assert.deepEqual((await service('library_manage', 'text_looks', { action: 'list' })).data.looks, []);
    const saved = await service('library_manage', 'text_looks', { action: 'save', name: 'Gold', clipId: title.id });
    assert.equal(saved.status, 'completed', JSON.stringify(saved));
    assert.equal(saved.data.looks.length, 1);
    assert.equal(saved.data.looks[0].name, 'Gold');
    assert.equal(saved.data.looks[0].look.style.fontWeight, 800);
    const nameless = await service('library_manage', 'text_looks', { action: 'rename', id: saved.data.looks[0].id });
    assert.equal(nameless.error.message, 'name is required.');

    const color = await pilot.callTool({ name: 'inspect', arguments: { operation: 'color', parameters: { clipId } } });
    assert.equal(color.content[0].type, 'image');
    assert.equal(JSON.parse(textOf(color)).status, 'completed', textOf(color));
    assert.equal(JSON.parse(textOf(color)).data.clip.hueHistogram12.length, 12);

    const prepared = await service('library_manage', 'prepare_look', { path: cube });
    assert.equal(prepared.status, 'completed', JSON.stringify(prepared));
    assert.ok(existsSync(prepared.data.storedPath));
    await pilotTransport.close();
  });

  await transport.close();
} finally {
  await harness.finish();
}
