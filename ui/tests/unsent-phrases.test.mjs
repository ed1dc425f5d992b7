import assert from 'node:assert/strict';
import { test } from 'node:test';

import { DashboardModel, RETRIED_NOTE_MS } from '../dashboard-model.mjs';
import { deferred, FakeProgram, settle } from './fake-program.mjs';

const EVENT = 'voice://unsent-phrases';
const NEWER = {
  id: '1765720000000',
  seconds: 1.5,
  when: 1765720000000,
  reason: 'transcription request failed: timeout',
};
const OLDER = { id: '1765710000000', seconds: 12, when: 1765710000000, reason: 'engine not running' };

async function loaded(program) {
  const model = new DashboardModel(program.dependencies);
  await model.load();
  await settle();
  return model;
}

const ids = (model) => model.state.unsentPhrases.map((row) => row.id);
const row = (model, id) => model.state.unsentPhrases.find((phrase) => phrase.id === id);

test('the kept phrases are listed on load and replaced by each list the program sends', async () => {
  const program = new FakeProgram({ list_unsent_phrases: [NEWER, OLDER] });
  const model = await loaded(program);
  assert.deepEqual(model.state.unsentPhrases, [
    { ...NEWER, retrying: false, error: null },
    { ...OLDER, retrying: false, error: null },
  ]);

  program.emit(EVENT, [OLDER]);
  assert.deepEqual(ids(model), [OLDER.id]);
  program.emit(EVENT, [{ id: '' }, 'junk', NEWER]);
  assert.deepEqual(ids(model), [NEWER.id]);
  program.emit(EVENT, null);
  assert.deepEqual(ids(model), []);
});

test('a list sent while the first answer is on its way is the newer one', async () => {
  const answer = deferred();
  const program = new FakeProgram({ list_unsent_phrases: () => answer.promise });
  const model = await loaded(program);
  program.emit(EVENT, [NEWER, OLDER]);
  answer.resolve([OLDER]);
  await settle();
  assert.deepEqual(ids(model), [NEWER.id, OLDER.id]);
});

test('a retry that is heard: the row goes and a note says where the text is', async (t) => {
  for (const [heard, note] of [
    ['hello there', 'Copied to the clipboard.'],
    ['', 'Nothing was heard in that phrase.'],
  ]) {
    await t.test(note, async () => {
      const answer = deferred();
      const program = new FakeProgram({
        list_unsent_phrases: [NEWER, OLDER],
        retry_unsent_phrase: () => answer.promise,
      });
      const model = await loaded(program);

      const retried = model.retryUnsentPhrase(NEWER.id);
      assert.equal(row(model, NEWER.id).retrying, true);
      // While it runs, a second retry and a discard of it do nothing.
      model.retryUnsentPhrase(NEWER.id);
      model.discardUnsentPhrase(NEWER.id);
      await settle();
      assert.deepEqual(program.called('retry_unsent_phrase'), [{ id: NEWER.id }]);
      assert.deepEqual(program.called('discard_unsent_phrase'), []);
      assert.deepEqual(ids(model), [NEWER.id, OLDER.id]);

      answer.resolve(heard);
      await retried;
      // Gone before the program's new list, and a list sent earlier does
      // not bring it back.
      assert.deepEqual(ids(model), [OLDER.id]);
      program.emit(EVENT, [NEWER, OLDER]);
      assert.deepEqual(ids(model), [OLDER.id]);
      assert.equal(model.state.unsentNote, note);
      assert.deepEqual(program.copied, [], 'the program copies the text itself');

      program.timers.advance(RETRIED_NOTE_MS - 1);
      assert.equal(model.state.unsentNote, note);
      program.timers.advance(1);
      assert.equal(model.state.unsentNote, null);
    });
  }
});

test('a retry that fails again shows its failure on the row until the next try', async () => {
  let failures = 1;
  const program = new FakeProgram({
    list_unsent_phrases: [NEWER, OLDER],
    retry_unsent_phrase: () => {
      if (failures-- > 0) throw 'transcription request failed: connection refused';
      return 'at last';
    },
  });
  const model = await loaded(program);

  await model.retryUnsentPhrase(OLDER.id);
  assert.deepEqual(row(model, OLDER.id), {
    ...OLDER,
    retrying: false,
    error: 'transcription request failed: connection refused',
  });
  assert.equal(row(model, NEWER.id).error, null);
  assert.equal(model.state.unsentNote, null);
  // The program's list with the new reason keeps the failure shown.
  program.emit(EVENT, [NEWER, { ...OLDER, reason: 'transcription request failed: connection refused' }]);
  assert.equal(row(model, OLDER.id).error, 'transcription request failed: connection refused');

  const again = model.retryUnsentPhrase(OLDER.id);
  assert.deepEqual([row(model, OLDER.id).retrying, row(model, OLDER.id).error], [true, null]);
  await again;
  assert.deepEqual(ids(model), [NEWER.id]);
  assert.equal(model.state.unsentNote, 'Copied to the clipboard.');
});

test('a discard removes the row at once and restores it when refused', async () => {
  const refusal = deferred();
  const program = new FakeProgram({
    list_unsent_phrases: [NEWER, OLDER],
    discard_unsent_phrase: ({ id }) => (id === OLDER.id ? refusal.promise : null),
  });
  const model = await loaded(program);

  await model.discardUnsentPhrase(NEWER.id);
  assert.deepEqual(ids(model), [OLDER.id]);
  program.emit(EVENT, [NEWER, OLDER]);
  assert.deepEqual(ids(model), [OLDER.id], 'a list sent before the discard');

  const discarded = model.discardUnsentPhrase(OLDER.id);
  assert.deepEqual(ids(model), []);
  refusal.reject("couldn't remove the kept phrase: Permission denied");
  await discarded;
  assert.deepEqual(model.state.unsentPhrases, [
    { ...OLDER, retrying: false, error: "couldn't remove the kept phrase: Permission denied" },
  ]);
  assert.deepEqual(program.called('discard_unsent_phrase'), [{ id: NEWER.id }, { id: OLDER.id }]);
  // Nothing is retried or discarded that the card does not show.
  await model.retryUnsentPhrase(NEWER.id);
  await model.discardUnsentPhrase(NEWER.id);
  assert.deepEqual(program.called('retry_unsent_phrase'), []);
  assert.equal(program.called('discard_unsent_phrase').length, 2);
});
