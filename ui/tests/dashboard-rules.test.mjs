import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  downloadFailureReason,
  hotkeyLead,
  isEnglishOnly,
  isReady,
  LOG_LIMIT,
  microphoneCaption,
  modelCardState,
  modelLoadFailure,
  modelName,
  modelOptionText,
  prepend,
  PROBLEM_NO_MICROPHONE,
  PROBLEM_NO_MODEL,
  setupAction,
  setupBannerText,
  setupProblems,
  startModel,
  TRANSCRIPT_LIMIT,
} from '../dashboard-rules.mjs';
import { catalogWith } from './fake-program.mjs';

const downloaded = catalogWith;
const MIC = ['Built-in microphone'];

test('setup problems, in order', () => {
  const base = { models: downloaded('small.en'), modelId: 'small.en', download: null,
    hotkey: 'F4', hotkeyError: null, inputDevices: MIC };
  const TAKEN = "Couldn't register hotkey: F4 is already taken by another application";
  const INVALID = 'Invalid hotkey: unknown key "Foo"';
  const cases = [
    [{}, []],
    [{ modelId: 'base.en' }, ['No speech model downloaded']],
    // Before the models are known nothing is claimed about them.
    [{ models: [], modelId: 'base.en' }, []],
    // A model nobody knows is not downloaded.
    [{ modelId: 'medium' }, ['No speech model downloaded']],
    [{ modelId: 'base.en', download: { id: 'base.en', received: 0, total: 0 } }, []],
    [{ modelId: 'base.en', download: { id: 'small', received: 0, total: 0 } },
      ['No speech model downloaded']],
    [{ hotkey: '  ' }, ['No global hotkey set']],
    [{ hotkey: '' }, ['No global hotkey set']],
    [{ inputDevices: [] }, ['No microphone detected']],
    [{ modelId: 'tiny.en', hotkey: ' ', inputDevices: [] },
      ['No speech model downloaded', 'No global hotkey set', 'No microphone detected']],
    // The program's refusal of the hotkey, with the keys as the page shows them.
    [{ hotkeyError: TAKEN }, ['The hotkey F4 is taken by another program — choose another key.']],
    [{ hotkey: 'CommandOrControl+Alt+Foo', hotkeyError: INVALID },
      ['The hotkey Ctrl+Alt+Foo is not valid — choose another key.']],
    [{ modelId: 'tiny.en', hotkey: 'Super+D', hotkeyError: TAKEN, inputDevices: [] },
      ['No speech model downloaded',
        'The hotkey Win+D is taken by another program — choose another key.',
        'No microphone detected']],
    [{ hotkeyError: "Couldn't register hotkey: this keyboard has no F24 key" },
      ['The hotkey F4 is not valid — choose another key.']],
    // A failure that another key would not mend is no setup problem: without
    // key grabs at all, dictation runs from the desktop's own shortcuts.
    [{ hotkeyError: 'command set_hotkey not found' }, []],
    [{ hotkeyError: "Couldn't register hotkey: can't open the X display \"\"" }, []],
    [{ hotkeyError: "Couldn't register hotkey: the hotkey service has stopped" }, []],
    [{ hotkey: ' ', hotkeyError: 'Invalid hotkey: unknown key " "' }, ['No global hotkey set']],
  ];
  for (const [change, problems] of cases) {
    assert.deepEqual(setupProblems({ ...base, ...change }), problems, JSON.stringify(change));
  }
});

test('the setup banner with one problem', () => {
  assert.equal(setupBannerText('No global hotkey set'),
    'No global hotkey set — finish setup to start dictating.');
  assert.equal(setupBannerText('The hotkey F4 is not valid — choose another key.'),
    'The hotkey F4 is not valid — choose another key.');
  // A microphone unplugged is no step of the setup.
  assert.equal(setupBannerText(PROBLEM_NO_MICROPHONE),
    'No microphone detected — connect one to start dictating.');
});

test('the setup banner leads to the place that mends the first problem', () => {
  const taken = 'The hotkey F4 is taken by another program — choose another key.';
  const cases = [
    [[taken], { label: 'Choose another key', place: 'hotkey' }],
    [['No global hotkey set'], { label: 'Choose another key', place: 'hotkey' }],
    [[PROBLEM_NO_MODEL], { label: 'Choose a model', place: 'model' }],
    [[PROBLEM_NO_MICROPHONE], { label: 'Choose a microphone', place: 'microphone' }],
    [[PROBLEM_NO_MODEL, taken, PROBLEM_NO_MICROPHONE], { label: 'Open settings', place: 'model' }],
    [[taken, PROBLEM_NO_MICROPHONE], { label: 'Open settings', place: 'hotkey' }],
  ];
  for (const [problems, action] of cases) {
    assert.deepEqual(setupAction(problems), action, problems.join(' | '));
  }
});

test('a model is named alike everywhere', () => {
  const models = downloaded();
  assert.equal(modelName(models, 'small.en'), 'Accurate (small.en)');
  assert.equal(modelName(models, 'small'), 'Multilingual (small)');
  // One the catalog does not know, or before the catalog is in.
  assert.equal(modelName(models, 'medium'), 'medium');
  assert.equal(modelName([], 'small.en'), 'small.en');
  assert.equal(modelName(models, null), '');
});

test('why a download failed, in a few words', () => {
  const cases = [
    ['download request failed: Failed to connect to 127.0.0.1 port 9 after 0 ms: Connection refused',
      'no connection'],
    ['download request failed: Could not resolve host: huggingface.co', 'no connection'],
    ['download request failed: Connection timed out after 30001 milliseconds', 'no connection'],
    ['download request failed: The requested URL returned error: 404', 'the file is not on the server'],
    ['download request failed: The requested URL returned error: 503', 'the server answered 503'],
    ['download read error: transfer closed with 1000 bytes remaining to read',
      'the connection broke off'],
    ['Integrity check failed — the download was discarded. Expected sha256 ab, got cd.',
      'the file arrived damaged'],
    ['write error: No space left on device', 'the disk is full'],
    ["couldn't create file: Permission denied", "couldn't save it in the models folder"],
    ['unknown model: medium', 'unknown model: medium'],
    [undefined, ''],
  ];
  for (const [message, reason] of cases) assert.equal(downloadFailureReason(message), reason, message);
});

test('a model file the engine could not load, from the phase before and the new one', () => {
  const loading = { modelId: 'small.en', phase: 'loading', message: null };
  const error = (message, modelId = 'small.en') => ({ modelId, phase: 'error', message });
  const ended = 'The speech engine stopped unexpectedly (exit status 3: invalid model data)';
  const cases = [
    [loading, error(ended), { modelId: 'small.en', message: ended }],
    [loading, error('The speech engine stopped unexpectedly (exit status 1)'),
      { modelId: 'small.en', message: 'The speech engine stopped unexpectedly (exit status 1)' }],
    // Ended by a signal, or a start that failed for another reason: not the file.
    [loading, error('The speech engine stopped unexpectedly (killed by signal 9)'), null],
    [loading, error('whisper-server exited during startup.'), null],
    [loading, error('Another program is holding http://127.0.0.1:5292. Close it.'), null],
    // A running engine that ends later, or another model's start.
    [{ modelId: 'small.en', phase: 'ready', message: null }, error(ended), null],
    [loading, error(ended, 'base.en'), null],
    [null, error(ended), null],
    [loading, { modelId: 'small.en', phase: 'ready', message: null }, null],
  ];
  for (const [before, phase, failure] of cases) {
    assert.deepEqual(modelLoadFailure(before, phase), failure, JSON.stringify([before, phase]));
  }
});

test('ready needs the engine, the model on disk and no problems', () => {
  const models = downloaded('small.en');
  for (const [enginePresent, modelId, problems, ready] of [
    [true, 'small.en', [], true],
    [false, 'small.en', [], false],
    [true, 'base.en', [], false],
    [true, 'small.en', ['No microphone detected'], false],
  ]) {
    assert.equal(isReady({ enginePresent, models, modelId, problems }), ready);
  }
  assert.equal(isReady({ enginePresent: true, models: [], modelId: 'small.en', problems: [] }), false);
});

test('English-only from the catalog, else from the id', () => {
  const models = downloaded();
  for (const [list, modelId, english] of [
    [models, 'small.en', true],
    [models, 'small', false],
    [models, 'large-v3-turbo', false],
    [[], 'small.en', true],
    [[], 'small', false],
    [[{ id: 'odd.en', multilingual: true }], 'odd.en', false],
  ]) {
    assert.equal(isEnglishOnly(list, modelId), english, modelId);
  }
});

test('the model a start uses', () => {
  for (const [ids, modelId, chosen] of [
    [['base.en', 'small.en'], 'small.en', 'small.en'],
    [['base.en', 'small'], 'small.en', 'base.en'],
    [['small', 'tiny.en'], 'large-v3-turbo', 'tiny.en'],
    [[], 'small.en', null],
  ]) {
    assert.equal(startModel(downloaded(...ids), modelId)?.id ?? null, chosen, `${ids} ${modelId}`);
  }
  assert.equal(startModel([], 'small.en'), null);
});

test('captions and the hotkey lead', () => {
  for (const [on, mode, recording, caption] of [
    [false, 'toggle', true, 'Turn on to start'],
    [true, 'push_to_talk', false, 'Hold to talk'],
    [true, 'push_to_talk', true, 'Recording — release'],
    [true, 'toggle', false, 'Tap to dictate'],
    [true, 'toggle', true, 'Recording — tap to stop'],
    [true, 'continuous', false, 'Listening — just speak'],
    [true, 'continuous', true, 'Listening…'],
  ]) {
    assert.equal(microphoneCaption({ on, mode, recording }), caption);
  }
  // While a phrase is transcribed the button does not offer to dictate.
  for (const mode of ['push_to_talk', 'toggle', 'continuous']) {
    assert.equal(microphoneCaption({ on: true, mode, recording: false, busy: true }), 'Transcribing…');
  }
  assert.equal(microphoneCaption({ on: true, mode: 'toggle', recording: true, busy: true }),
    'Recording — tap to stop');
  assert.equal(hotkeyLead('push_to_talk'), 'or hold');
  assert.equal(hotkeyLead('toggle'), 'or press');
  assert.equal(hotkeyLead('continuous'), 'or press');
});

test('the lists keep the newest first and drop what is beyond their limit', () => {
  assert.equal(TRANSCRIPT_LIMIT, 200);
  assert.equal(LOG_LIMIT, 40);
  let list = [];
  for (let i = 1; i <= 201; i++) list = prepend(list, i, TRANSCRIPT_LIMIT);
  assert.equal(list.length, 200);
  assert.equal(list[0], 201);
  assert.equal(list.at(-1), 2);
});


test('model drop-down entries', () => {
  const [tiny] = catalogWith('tiny.en');
  assert.equal(modelOptionText(tiny), 'Fast (tiny.en) · 75 MB · downloaded');
  assert.equal(modelOptionText({ ...tiny, downloaded: false }), 'Fast (tiny.en) · 75 MB');
  assert.equal(modelOptionText({ ...tiny, sizeMb: 0, downloaded: false }), 'Fast (tiny.en) · 0 MB');
});

const NO_CONNECTION =
  'download request failed: Failed to connect to 127.0.0.1 port 9 after 0 ms: Connection refused';
const UNLOADABLE = 'The speech engine stopped unexpectedly (exit status 3: invalid model data)';

test('what the model card shows, first match wins', () => {
  const MB = 1048576;
  const base = { models: catalogWith('small.en'), modelId: 'small.en', download: null,
    loadingThisModel: false, on: false, loadedModel: null };
  const cases = [
    [{}, { kind: 'downloaded', text: 'Ready' }],
    [{ on: true, loadedModel: 'small.en' },
      { kind: 'downloaded', text: 'Loaded: Accurate (small.en)' }],
    [{ on: true, loadedModel: 'medium' }, { kind: 'downloaded', text: 'Loaded: medium' }],
    // A failed download of this model, with the reason in a few words, until
    // the next one starts; another model's failure is not this card's.
    [{ modelId: 'base.en', downloadFailure: { id: 'base.en', message: NO_CONNECTION } },
      { kind: 'failed', text: 'Download failed — no connection.' }],
    [{ modelId: 'base.en', downloadFailure: { id: 'base.en', message: NO_CONNECTION },
      download: { id: 'base.en', received: 0, total: 0 } },
      { kind: 'downloading', percent: 0, text: 'Downloading… 0 MB' }],
    [{ modelId: 'base.en', downloadFailure: { id: 'tiny.en', message: NO_CONNECTION } },
      { kind: 'missing' }],
    // A file the engine could not load, until it loads again or goes.
    [{ loadFailure: { modelId: 'small.en', message: UNLOADABLE } },
      { kind: 'unloadable', detail: UNLOADABLE,
        text: "The engine couldn't load this model file: invalid model data. " +
          'Delete it and download it again.' }],
    [{ loadFailure: { modelId: 'small.en', message: UNLOADABLE }, loadingThisModel: true },
      { kind: 'loading' }],
    [{ loadFailure: { modelId: 'tiny.en', message: UNLOADABLE } }, { kind: 'downloaded', text: 'Ready' }],
    [{ modelId: 'base.en' }, { kind: 'missing' }],
    [{ modelId: 'medium' }, { kind: 'none' }],
    [{ loadingThisModel: true }, { kind: 'loading' }],
    [{ modelId: 'base.en', loadingThisModel: true,
      download: { id: 'base.en', received: 70 * MB, total: 140 * MB } },
      { kind: 'downloading', percent: 50, text: 'Downloading… 70 MB / 140 MB' }],
    [{ modelId: 'base.en', download: { id: 'base.en', received: 3 * MB, total: 0 } },
      { kind: 'downloading', percent: 0, text: 'Downloading… 3 MB' }],
    // Another model's download does not show here.
    [{ modelId: 'base.en', download: { id: 'tiny.en', received: 1, total: 2 } }, { kind: 'missing' }],
  ];
  for (const [change, shown] of cases) {
    assert.deepEqual(modelCardState({ ...base, ...change }), shown, JSON.stringify(change));
  }
});
