import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  replacementsFromRows,
  rowsFromReplacements,
  textFromWords,
  wordsFromText,
} from '../custom-words.mjs';
import { DashboardModel } from '../dashboard-model.mjs';
import { ListField } from '../list-field.mjs';
import { CONFIG_KEY } from '../settings-store.mjs';
import { TYPING_PAUSE_MS } from '../typing-pause.mjs';
import { catalogWith, FakeProgram, settle } from './fake-program.mjs';

const REFUSED = 'invalid args `config` for command `set_config`: ';

// The custom words' text area over a loaded dashboard that draws it after
// every change, as the page does.
async function wordsField(program, stored = {}) {
  for (const [key, text] of Object.entries(stored)) program.store.set(key, text);
  const area = { text: '', shown: [] };
  let field = null;
  const model = new DashboardModel({
    ...program.dependencies,
    onChange: () => field?.draw(model.state.settings),
  });
  field = new ListField({
    model,
    field: 'vocabulary',
    typed: () => wordsFromText(area.text).words,
    show: (list) => {
      area.shown.push(list);
      area.text = textFromWords(list);
    },
  });
  field.draw(model.state.settings);
  await model.load();
  await settle();
  const sent = () => program.called('set_config').map(({ config }) => config.vocabulary);
  return { area, field, model, sent, timers: program.timers };
}

test('typing is sent once it pauses, and the text stays as typed', async () => {
  const program = new FakeProgram({ list_models: catalogWith('small.en') });
  const { area, field, model, sent, timers } = await wordsField(program);
  assert.deepEqual(area.shown, [[]]);
  const before = sent().length;

  area.text = `Zelvik\n${'x'.repeat(61)}`;
  field.edited();
  timers.advance(TYPING_PAUSE_MS - 1);
  area.text += '\nkubectl\n';
  field.edited();
  timers.advance(TYPING_PAUSE_MS - 1);
  assert.equal(sent().length, before);
  timers.advance(1);
  await settle();
  assert.deepEqual(sent().slice(before), [['Zelvik', 'kubectl']]);
  assert.deepEqual(JSON.parse(program.store.get(CONFIG_KEY)).vocabulary, ['Zelvik', 'kubectl']);
  // The change drew the page, and the long line and the new line being
  // typed are still there.
  assert.equal(area.text, `Zelvik\n${'x'.repeat(61)}\nkubectl\n`);
  assert.equal(area.shown.length, 1);

  // Leaving the field, or an edit that changes no word, sends nothing more.
  field.left();
  area.text += '\n\n';
  field.edited();
  field.left();
  timers.advance(10 * TYPING_PAUSE_MS);
  await settle();
  assert.equal(sent().length, before + 1);

  // Leaving the field sends at once what waits.
  area.text += 'Grüße';
  field.edited();
  field.left();
  await settle();
  assert.deepEqual(sent().at(-1), ['Zelvik', 'kubectl', 'Grüße']);
  assert.equal(model.state.settings.vocabulary.length, 3);
});

test('a list changed elsewhere replaces the text, and what waited is not sent', async () => {
  const program = new FakeProgram({ list_models: catalogWith('small.en') });
  const { area, field, model, sent, timers } = await wordsField(program);
  area.text = 'Zelvik';
  field.edited();
  // Another setting changing meanwhile leaves the typing alone.
  await model.changeSettings({ output: 'type' });
  assert.equal(area.text, 'Zelvik');
  await model.changeSettings({ vocabulary: ['from elsewhere'] });
  assert.equal(area.text, 'from elsewhere');
  const before = sent().length;
  timers.advance(10 * TYPING_PAUSE_MS);
  await settle();
  assert.equal(sent().length, before);
  assert.deepEqual(model.state.settings.vocabulary, ['from elsewhere']);
});

test('stored words the program refuses are put back, and the text with them', async () => {
  const program = new FakeProgram({
    list_models: catalogWith('small.en'),
    set_config: ({ config }) => {
      if (config.vocabulary.length > 200) {
        throw `${REFUSED}too many custom words: ${config.vocabulary.length} (at most 200)`;
      }
      return null;
    },
  });
  const tooMany = Array(201).fill('word');
  const { area } = await wordsField(program, { [CONFIG_KEY]: JSON.stringify({ vocabulary: tooMany }) });
  assert.deepEqual(area.shown, [tooMany, []]);
  assert.equal(area.text, '');
});

test('an edit done at once is sent at once, with what was typed before it', async () => {
  const program = new FakeProgram({ list_models: catalogWith('small.en') });
  const { area, field, sent, timers } = await wordsField(program);
  const before = sent().length;
  area.text = 'Zelvik\nkubectl';
  field.edited();
  field.saveNow();
  timers.advance(10 * TYPING_PAUSE_MS);
  await settle();
  assert.deepEqual(sent().slice(before), [['Zelvik', 'kubectl']]);
});

test('a replacement row with nothing to replace stays on the page and is not sent', async () => {
  const program = new FakeProgram({ list_models: catalogWith('small.en') });
  let rows = [];
  let field = null;
  const model = new DashboardModel({
    ...program.dependencies,
    onChange: () => field?.draw(model.state.settings),
  });
  field = new ListField({
    model,
    field: 'replacements',
    typed: () => replacementsFromRows(rows),
    show: (list) => {
      rows = rowsFromReplacements(list);
    },
  });
  field.draw(model.state.settings);
  await model.load();
  await settle();
  const before = program.called('set_config').length;

  rows = [{ from: '', to: 'typed first' }];
  field.edited();
  field.left();
  rows = [...rows, { from: 'new paragraph', to: '\\n\\n' }];
  field.edited();
  field.left();
  await settle();
  assert.deepEqual(program.called('set_config').slice(before).map(({ config }) => config.replacements),
    [[{ from: 'new paragraph', to: '\n\n' }]]);
  assert.deepEqual(rows, [{ from: '', to: 'typed first' }, { from: 'new paragraph', to: '\\n\\n' }]);
});
