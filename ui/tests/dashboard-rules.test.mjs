import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  hotkeyLead,
  isEnglishOnly,
  isReady,
  LOG_LIMIT,
  microphoneCaption,
  modelCardState,
  modelOptionText,
  prepend,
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
  assert.equal(modelOptionText(tiny), 'Tiny (English) · 75 MB · downloaded');
  assert.equal(modelOptionText({ ...tiny, downloaded: false }), 'Tiny (English) · 75 MB');
  assert.equal(modelOptionText({ ...tiny, sizeMb: 0, downloaded: false }), 'Tiny (English) · 0 MB');
});

test('what the model card shows, first match wins', () => {
  const MB = 1048576;
  const base = { models: catalogWith('small.en'), modelId: 'small.en', download: null,
    loadingThisModel: false, on: false, loadedModel: null };
  const cases = [
    [{}, { kind: 'downloaded', text: 'Ready' }],
    [{ on: true, loadedModel: 'small.en' }, { kind: 'downloaded', text: 'Loaded: small.en' }],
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
