// Compiles every advertised input schema with ajv and checks the examples the tool texts promise:
// what a schema must admit and what it must refuse.
import fs from 'node:fs';
import Ajv from 'ajv';

const dump = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const ajv = new Ajv({ strict: true, strictTypes: false, allErrors: true });

let failures = 0;
let passes = 0;
const fail = (message) => { failures += 1; console.error(`FAIL ${message}`); };

function compileAll(list, label) {
  const validators = new Map();
  for (const tool of list) {
    try {
      validators.set(tool.name, ajv.compile(tool.inputSchema));
      passes += 1;
    } catch (error) {
      fail(`${label} ${tool.name}: the schema does not compile: ${error.message}`);
    }
  }
  return validators;
}

function check(validators, tool, args, expected) {
  const validate = validators.get(tool);
  if (!validate) return fail(`${tool}: no such tool`);
  const ok = validate(args);
  if (ok === expected) { passes += 1; return; }
  fail(`${tool} ${JSON.stringify(args)}: expected ${expected ? 'valid' : 'invalid'}` +
       (ok ? '' : `, errors ${JSON.stringify(validate.errors)}`));
}

const first = compileAll(dump.firstInterface, 'first interface');
if (dump.firstInterface.length !== 35) fail(`first interface lists ${dump.firstInterface.length} tools`);

const admit = (tool, args) => check(first, tool, args, true);
const refuse = (tool, args) => check(first, tool, args, false);

// Empty argument objects where nothing is required.
for (const tool of ['timeline_read', 'timeline_view', 'timeline_create', 'project_configure', 'export_start',
                    'media_list', 'media_organize', 'tracks_edit', 'clips_cut', 'text_edit', 'captions_generate',
                    'silence_trim', 'transcript_read', 'transcript_cut', 'color_scopes', 'undo']) admit(tool, {});
for (const tool of ['timeline_activate', 'export_status', 'media_view', 'media_import', 'clips_place', 'clips_splice',
                    'clips_move', 'clips_delete', 'timeline_extract', 'clips_adjust', 'clips_animate', 'canvas_arrange',
                    'transition_place', 'clips_mask', 'clips_replace', 'titles_add', 'color_grade', 'effects_edit',
                    'project_control']) refuse(tool, {});

// ifRevision on editing tools only.
admit('undo', { ifRevision: 0 });
refuse('undo', { ifRevision: -1 });
refuse('undo', { ifRevision: 2.5 });
admit('clips_delete', { clipIds: ['a'], ifRevision: 3 });

// Timeline and project.
admit('timeline_read', { startFrame: -5, endFrame: 500 });
refuse('project_configure', { aspectRatio: '9:14' });
admit('project_configure', { quality: '4K', aspectRatio: '2.39:1' });
refuse('project_configure', { quality: '4k' });
admit('project_control', { action: 'create', name: 'Reel', fps: 30, aspectRatio: '9:16', quality: '1080p' });
refuse('project_control', { action: 'delete' });

// Exports.
admit('export_start', { range: { startFrame: 0, endFrame: 1 } });
refuse('export_start', { range: { startFrame: 0 } });
refuse('export_start', { range: { startFrame: -1, endFrame: 10 } });
refuse('export_start', { range: { startFrame: 0, endFrame: 0 } });
admit('export_start', { mode: 'klavora', codec: 'HEVC 10-bit HDR', resolution: 'Same as Timeline' });
refuse('export_start', { mode: 'mp4' });
admit('export_status', { action: 'dismiss', jobId: 'x', findingIds: ['f1'] });
refuse('export_status', { action: 'list', findingIds: [1] });

// Media.
admit('media_view', { mediaRef: 'm', startSeconds: 1.5 });
admit('media_import', { source: {} });
admit('media_import', { source: { path: '/a', url: 'https://x' } });
admit('media_import', { source: { matte: { hex: '#000000' } } });
refuse('media_import', { source: { matte: { aspectRatio: '16:9' } } });
refuse('media_import', { source: { matte: { hex: '#000', aspectRatio: '9:14' } } });
admit('media_organize', { moves: [{ items: ['a'] }], renames: [{ item: 'a', name: 'b' }] });
refuse('media_organize', { moves: [{ into: 'x' }] });
refuse('media_organize', { renames: [{ item: 'a' }] });

// Clips.
admit('clips_place', { entries: [{ mediaRef: 'm', startFrame: 0, source: [0, 1, 2] }] });
refuse('clips_place', { entries: [{ mediaRef: 'm' }] });
admit('clips_splice', { trackIndex: 0, atFrame: 10, entries: [{ mediaRef: 'm', durationFrames: 5 }] });
refuse('clips_splice', { atFrame: 10, entries: [{ mediaRef: 'm' }] });
admit('clips_move', { moves: [{ clipId: 'c' }] });
admit('tracks_edit', { remove: [3, { trackId: 't' }], reorder: [{ to: 0 }], set: [{}] });
refuse('tracks_edit', { reorder: [{ index: 1 }] });
refuse('tracks_edit', { remove: ['t'] });
admit('timeline_extract', { ranges: [[0, 10], [20.5, 30]] });
refuse('timeline_extract', { ranges: [[0]] });
refuse('timeline_extract', { ranges: [[0, 1, 2]] });
refuse('timeline_extract', { ranges: [[0, 1]], units: 'ms' });
admit('clips_adjust', { clipIds: ['c'], speedCurve: { points: [] } });
admit('clips_adjust', { clipIds: ['c'], speedCurve: { preset: 'montage' } });
refuse('clips_adjust', { clipIds: ['c'], speedCurve: { preset: 'custom' } });
refuse('clips_adjust', { clipIds: ['c'], speedCurve: { points: Array.from({ length: 33 }, () => ({ t: 0, rate: 1 })) } });
refuse('clips_adjust', { clipIds: ['c'], speedCurve: { points: [{ t: 0 }] } });
refuse('clips_adjust', { clipIds: ['c'], transform: { width: 0 } });
admit('clips_adjust', { clipIds: ['c'], transform: { width: 3.5 }, audioCrossfadeFrames: 0, trimStartFrame: 0 });
refuse('clips_adjust', { clipIds: ['c'], speed: 0.001 });
refuse('clips_adjust', { clipIds: ['c'], trimEndFrame: 100000001 });
refuse('clips_adjust', { clipIds: ['c'], blendMode: 'add' });
admit('clips_adjust', { clipIds: ['c'], blendMode: 'luminosity', audioPan: -1 });
admit('clips_animate', { clipId: 'c', property: 'opacity', keyframes: [[0, 1, 'smooth'], [10, 0]] });
refuse('clips_animate', { clipId: 'c', property: 'opacity', keyframes: [[0, 'ease']] });
refuse('clips_animate', { clipId: 'c', property: 'size', keyframes: [] });
admit('canvas_arrange', { layout: 'side_panel', slots: [{ slot: 'stage' }] });
refuse('canvas_arrange', { layout: 'sidePanel', slots: [{ slot: 'stage' }] });
refuse('canvas_arrange', { layout: 'quad', slots: [{ mediaRef: 'm' }] });
admit('transition_place', { clipIds: ['c'], kind: 'none', params: { direction: 2 } });
refuse('transition_place', { clipIds: ['c'], durationFrames: 0 });
refuse('transition_place', { clipIds: ['c'], params: { direction: 'left' } });
admit('clips_mask', { clipIds: ['c'], shape: 'none' });
refuse('clips_mask', { clipIds: ['c'], shape: 'circle' });
refuse('clips_replace', { clipIds: ['c'], mediaRef: 'm', trim: 'cut' });

// Transcript.
admit('transcript_cut', { words: [8, [20, 24]], pacing: 'snappy' });
refuse('transcript_cut', { words: [[1]] });
refuse('transcript_cut', { words: [[1, 2, 3]] });
refuse('transcript_read', { granularity: 'lines' });

// Text.
const title = { startFrame: 0, endFrame: 30, content: 'Hi' };
admit('titles_add', { entries: [title] });
refuse('titles_add', { entries: [{ startFrame: 0, endFrame: 30 }] });
admit('titles_add', { entries: [{ ...title, backgroundPadding: 12, activePadding: [8, 16] }] });
refuse('titles_add', { entries: [{ ...title, backgroundPadding: [] }] });
refuse('titles_add', { entries: [{ ...title, backgroundPadding: [1, 2, 3, 4, 5] }] });
refuse('titles_add', { entries: [{ ...title, backgroundPadding: -1 }] });
refuse('titles_add', { entries: [{ ...title, backgroundPadding: 2500 }] });
admit('titles_add', { entries: [{ ...title, gradient: ['#fff', '#000'] }] });
admit('titles_add', { entries: [{ ...title, gradient: 'none' }] });
refuse('titles_add', { entries: [{ ...title, gradient: '#fff' }] });
refuse('titles_add', { entries: [{ ...title, gradient: ['#fff'] }] });
admit('titles_add', { entries: [{ ...title, fontSize: 500, wrapWidth: 0.1, emphasisWords: [] }] });
refuse('titles_add', { entries: [{ ...title, emphasisWords: Array.from({ length: 201 }, () => 'w') }] });
refuse('titles_add', { entries: [{ ...title, transform: { width: 0 } }] });
refuse('titles_add', { entries: [{ ...title, style: 'plain' }] });
admit('titles_add', { entries: [{ ...title, style: 'clean_card', animation: 'none' }] });
refuse('text_edit', { style: 'plain' });
admit('text_edit', { positionY: 0, opacity: 1 });
refuse('text_edit', { positionY: 1.2 });
refuse('text_edit', { positionY: -0.1 });
refuse('text_edit', { position: 'middle' });
admit('captions_generate', { style: 'plain', maxWords: 1 });
admit('captions_generate', { maxWords: 50, transform: { width: 0.5 } });
refuse('captions_generate', { maxWords: 0 });
refuse('captions_generate', { maxWords: 51 });
refuse('captions_generate', { punctuation: 'strip' });

// Colour and effects.
admit('color_grade', { clipIds: ['c'] });
admit('color_grade', { clipIds: ['c'], adjustments: { temperature: 1800, tint: 150 } });
refuse('color_grade', { clipIds: ['c'], adjustments: { temperature: 1799 } });
admit('color_grade', { clipIds: ['c'], wheels: { midtones: { brightness: 100 } } });
refuse('color_grade', { clipIds: ['c'], wheels: { shadows: { brightness: 100 } } });
refuse('color_grade', { clipIds: ['c'], hueCurves: { targets: [{ rotate: 10 }] } });
admit('color_grade', { clipIds: ['c'], hueCurves: { targets: [{ hue: 30 }] }, curves: { luma: [[2, -1]] } });
admit('color_grade', { clipIds: ['c'], color: { anything: true } });
admit('effects_edit', { clipIds: ['c'], effects: [{ type: 'finish.grain', params: { strength: 40 } }] });
refuse('effects_edit', { clipIds: ['c'], effects: [{ params: {} }] });
admit('color_scopes', { clipId: 'c', mediaRef: 'm' });

// The second interface: its service tools (with every operation built), edit_undo and the recipe tools.
const second = compileAll(dump.secondInterface, 'second interface');
const outputs = new Map();
for (const tool of dump.secondInterface) {
  try {
    outputs.set(tool.name, ajv.compile(tool.outputSchema));
    passes += 1;
  } catch (error) {
    fail(`second interface ${tool.name}: the output schema does not compile: ${error.message}`);
  }
}
const admit2 = (tool, args) => check(second, tool, args, true);
const refuse2 = (tool, args) => check(second, tool, args, false);
const context = { epoch: 'e', timelineId: 't', revision: 3 };

refuse2('edit_undo', { anything: 1 });
admit2('edit_undo', {});
admit2('project_manage', { operation: 'project', parameters: { action: 'list' } });
refuse2('project_manage', { operation: 'project', parameters: { action: 'list' }, context });
admit2('project_manage', { operation: 'markers', parameters: { action: 'add', name: 'Hook' }, context });
refuse2('project_manage', { operation: 'markers', parameters: { action: 'add', name: 'x'.repeat(81) } });
refuse2('project_manage', { operation: 'markers', parameters: { action: 'add', zoom: 2 } });
refuse2('project_manage', { operation: 'playback', parameters: {} });
admit2('library_manage', { operation: 'list', parameters: {} });
refuse2('library_manage', { operation: 'list', parameters: { ifRevision: 3 } });
admit2('inspect', { operation: 'frame', parameters: { startFrame: 12 } });
refuse2('project_manage', { operation: 'markers' });

const action = (extra) => ({ actions: [{ kind: 'trim', clipId: 'c1', sourceSeconds: [0, 1], ...extra }] });
admit2('edit_apply', action({ as: 'intro_1' }));
for (const name of ['', 'a b', 'a-b', 'abc\n', 'x'.repeat(49)]) refuse2('edit_apply', action({ as: name }));
admit2('edit_apply', { ...action({}), requestId: '!'.repeat(128) });
for (const id of ['', 'a b', 'tab\t', 'é', '!'.repeat(129)]) refuse2('edit_apply', { ...action({}), requestId: id });
refuse2('edit_apply', { actions: Array.from({ length: 33 }, () => ({ kind: 'trim', clipId: 'c', sourceSeconds: [0, 1] })) });
refuse2('edit_apply', { actions: [] });
admit2('edit_apply', { actions: [{ kind: 'adjust', clipId: 'c1', speed: 2 }] });
admit2('edit_apply', { actions: [{ kind: 'transition', parameters: { clipIds: ['c2'], kind: 'dipToBlack' } }] });
refuse2('edit_apply', { actions: [{ kind: 'adjust', clipId: 'c1', ifRevision: 2 }] });
admit2('edit_apply', { actions: [{ kind: 'place', assetId: 'm', atFrame: 0, mode: 'insert' }], context });
refuse2('edit_apply', { actions: [{ kind: 'title', text: 'Hi', atFrame: 0, durationFrames: 30, motion: 'spin' }] });
admit2('edit_snapshot', { limit: 200, includeLibrary: true, context });
refuse2('edit_snapshot', { limit: 201 });
refuse2('edit_snapshot', { endFrame: 0 });

// Reply envelopes satisfy the output schemas they are advertised with.
const validOutput = (tool, reply) => {
  const validate = outputs.get(tool);
  if (validate && validate(reply)) { passes += 1; return; }
  fail(`${tool} output ${JSON.stringify(reply)}: ${JSON.stringify(validate?.errors)}`);
};
validOutput('project_manage', { apiVersion: 2, status: 'completed', data: { total: 1 }, context });
validOutput('edit_undo', { apiVersion: 2, status: 'rejected', data: 'x', error: { code: 'rejected', message: 'm', recovery: 'r' } });

console.log(`${passes} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
