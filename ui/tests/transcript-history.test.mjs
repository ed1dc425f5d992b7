import assert from 'node:assert/strict';
import { test } from 'node:test';

import { DashboardModel } from '../dashboard-model.mjs';
import { KEEP_HISTORY_KEY } from '../settings-store.mjs';
import { HISTORY_KEY, readHistory, writeHistory } from '../transcript-history.mjs';
import { catalogWith, FakeProgram, settle } from './fake-program.mjs';

const ARMED = { armed: true, recording: false, busy: false, engineRunning: true, modelId: 'base.en' };
const MINUTE = 60 * 1000;

function program() {
  return new FakeProgram({ list_models: catalogWith('small.en'), status: ARMED });
}

// A page over the program's storage, as after a restart: the model before
// is gone, and with it everything not stored.
async function start(fake, before = null) {
  before?.unload();
  const model = new DashboardModel(fake.dependencies);
  await model.load();
  await settle();
  return model;
}

function dictate(fake, ...texts) {
  for (const text of texts) {
    fake.emit('voice://transcript', text);
    fake.clock += MINUTE;
  }
}

const texts = (model) => model.state.transcripts.map((entry) => entry.text);
const stored = (fake) => (fake.store.has(HISTORY_KEY) ? readHistory(fake.store.get(HISTORY_KEY)) : null);

test('a stored history is read as far as it is usable', () => {
  const many = Array.from({ length: 250 }, (_, i) => ({ text: `phrase ${250 - i}`, when: i }));
  for (const [name, text, expected] of [
    ['nothing', null, []],
    ['an empty text', '', []],
    ['not JSON', '[{"text": "cut off', []],
    ['JSON null', 'null', []],
    ['a number', '5', []],
    ['a single entry outside a list', '{"text": "hello", "when": 1}', []],
    ['a list of texts', '["hello"]', []],
    ['entries without text, and odd moments', JSON.stringify([
      { text: 'kept', when: 1765717500000 }, { when: 2 }, { text: '' }, { text: 5 }, null, 3,
      { text: 'no moment' }, { text: 'odd moment', when: '14:05' }, { text: 'extra', when: 4, id: 9 },
      { text: 'beyond any date', when: 1e20 },
    ]), [
      { text: 'kept', when: 1765717500000 }, { text: 'no moment', when: null },
      { text: 'odd moment', when: null }, { text: 'extra', when: 4 },
      { text: 'beyond any date', when: null },
    ]],
    ['too many: the oldest go', JSON.stringify(many), many.slice(0, 200)],
  ]) {
    assert.deepEqual(readHistory(text), expected, name);
  }
  const entries = [{ id: 2, text: 'newer', when: 20 }, { id: 1, text: 'older', when: null }];
  assert.deepEqual(readHistory(writeHistory(entries)),
    [{ text: 'newer', when: 20 }, { text: 'older', when: null }]);
});

test('transcripts come back after a restart with their times, and new ids never collide', async () => {
  const fake = program();
  let model = await start(fake);
  const first = fake.clock;
  dictate(fake, 'first', 'same words', 'same words');
  model = await start(fake, model);
  assert.deepEqual(texts(model), ['same words', 'same words', 'first']);
  assert.deepEqual(model.state.transcripts.map((entry) => entry.when),
    [first + 2 * MINUTE, first + MINUTE, first]);

  dictate(fake, 'after the restart');
  model = await start(fake, model);
  dictate(fake, 'after another');
  const ids = model.state.transcripts.map((entry) => entry.id);
  assert.equal(new Set(ids).size, ids.length, `ids ${ids}`);
  assert.deepEqual(texts(model),
    ['after another', 'after the restart', 'same words', 'same words', 'first']);

  // The marker goes by id: copying one of two stored entries with the same
  // words marks that one only.
  const copied = model.state.transcripts[3];
  await model.copyTranscript(copied.id);
  assert.deepEqual(fake.copied, ['same words']);
  assert.deepEqual(model.state.transcripts.filter((entry) => entry.id === model.state.copied), [copied]);
  model.unload();
});

test('the history keeps the newest 200 transcripts', async () => {
  const fake = program();
  let model = await start(fake);
  dictate(fake, ...Array.from({ length: 205 }, (_, i) => `phrase ${i + 1}`));
  assert.equal(stored(fake).length, 200);
  model = await start(fake, model);
  assert.equal(model.state.transcripts.length, 200);
  assert.equal(texts(model)[0], 'phrase 205');
  assert.equal(texts(model).at(-1), 'phrase 6');
  dictate(fake, 'phrase 206');
  assert.equal(stored(fake).length, 200);
  assert.equal(stored(fake).at(-1).text, 'phrase 7');
  model.unload();
});

test('Clear history empties the card and the storage; later transcripts are kept again', async () => {
  const fake = program();
  let model = await start(fake);
  dictate(fake, 'first', 'second');
  await model.copyTranscript(model.state.transcripts[0].id);
  model.clearTranscripts();
  assert.deepEqual(model.state.transcripts, []);
  assert.equal(model.state.copied, null);
  assert.equal(stored(fake), null);
  model = await start(fake, model);
  assert.deepEqual(model.state.transcripts, []);
  dictate(fake, 'third');
  model = await start(fake, model);
  assert.deepEqual(texts(model), ['third']);
  model.unload();
});

test('the switch: off clears the stored history and stores nothing, on stores again', async () => {
  const fake = program();
  let model = await start(fake);
  assert.equal(model.state.keepHistory, true);
  dictate(fake, 'before');

  model.setKeepHistory(false);
  assert.equal(fake.store.get(KEEP_HISTORY_KEY), '0');
  assert.equal(stored(fake), null);
  dictate(fake, 'while off');
  assert.equal(stored(fake), null);
  // This run's transcripts stay on the card until the page closes.
  assert.deepEqual(texts(model), ['while off', 'before']);
  // Nor does a history left behind by a removal that failed come back.
  fake.store.set(HISTORY_KEY, writeHistory([{ text: 'left behind', when: 1 }]));
  model = await start(fake, model);
  assert.equal(model.state.keepHistory, false);
  assert.deepEqual(model.state.transcripts, []);
  fake.store.delete(HISTORY_KEY);

  dictate(fake, 'shown');
  model.setKeepHistory(true);
  assert.equal(fake.store.get(KEEP_HISTORY_KEY), '1');
  assert.deepEqual(stored(fake).map((entry) => entry.text), ['shown']);
  dictate(fake, 'kept');
  model = await start(fake, model);
  assert.equal(model.state.keepHistory, true);
  assert.deepEqual(texts(model), ['kept', 'shown']);
  model.unload();
});

test('a stored history that is not valid, or a storage that fails, never stops the page', async () => {
  for (const [name, text, expected] of [
    ['not JSON', '{{', []],
    ['wrong shape', '{"transcripts": []}', []],
    ['partly valid', '[{"text": "kept", "when": 5}, {"when": 6}, "x"]', ['kept']],
  ]) {
    const fake = program();
    fake.store.set(HISTORY_KEY, text);
    const model = await start(fake);
    assert.deepEqual(texts(model), expected, name);
    dictate(fake, 'new');
    assert.deepEqual(stored(fake).map((entry) => entry.text), ['new', ...expected], name);
    model.unload();
  }

  const fake = program();
  const broken = () => {
    throw new Error('storage unavailable');
  };
  const model = new DashboardModel({
    ...fake.dependencies,
    storage: { get: broken, set: broken, remove: broken },
  });
  await model.load();
  dictate(fake, 'shown anyway');
  assert.deepEqual(texts(model), ['shown anyway']);
  model.setKeepHistory(false);
  model.clearTranscripts();
  assert.deepEqual(model.state.transcripts, []);
  model.unload();
});
