import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  discardLabel,
  focusAfter,
  phraseText,
  readPhrases,
  retriedNote,
  retryLabel,
  secondsText,
  visibleRows,
} from '../unsent-rules.mjs';

// Local times, so that the cases hold in any time zone.
const at = (...parts) => new Date(...parts).getTime();
const NOW = at(2026, 11, 14, 18, 30);

test('seconds texts', () => {
  for (const [seconds, text] of [
    [1.5, '1.5'], [1.44, '1.4'], [1.46, '1.5'], [12, '12'], [12.04, '12'], [11.96, '12'],
    [0.3, '0.3'], [0.04, '0.1'], [59.95, '60'], [0, '0'], [-1, '0'], [NaN, '0'],
  ]) {
    assert.equal(secondsText(seconds), text, String(seconds));
  }
});

test('the texts of a row and its buttons', () => {
  const phrase = { id: '1', seconds: 1.5, when: at(2026, 11, 14, 14, 5), reason: 'x' };
  assert.equal(phraseText(phrase, NOW), "Couldn't transcribe a 1.5 s phrase from 14:05 — ");
  assert.equal(retryLabel(phrase, NOW, false), 'Retry the 1.5 s phrase from 14:05');
  assert.equal(retryLabel(phrase, NOW, true), 'Retrying the 1.5 s phrase from 14:05');
  assert.equal(discardLabel(phrase, NOW), 'Discard the 1.5 s phrase from 14:05');

  const older = { ...phrase, seconds: 12, when: at(2026, 11, 12, 14, 5) };
  assert.equal(phraseText(older, NOW), "Couldn't transcribe a 12 s phrase from Dec 12, 14:05 — ");
  const undated = { ...phrase, when: null };
  assert.equal(phraseText(undated, NOW), "Couldn't transcribe a 1.5 s phrase — ");
  assert.equal(retryLabel(undated, NOW, false), 'Retry the 1.5 s phrase');
});

test('the row keeps the program\'s wording whatever the number', () => {
  for (const seconds of [8, 11, 18, 80, 1]) {
    const text = phraseText({ seconds, when: null }, NOW);
    assert.equal(text, `Couldn't transcribe a ${seconds} s phrase — `);
  }
});

test('the program\'s list is read defensively', () => {
  assert.deepEqual(readPhrases(null), []);
  assert.deepEqual(readPhrases({ id: '1' }), []);
  assert.deepEqual(
    readPhrases([
      { id: '2', seconds: 1.5, when: 1000, reason: 'failed' },
      { id: '', seconds: 1 },
      { id: 3, seconds: 1 },
      null,
      { id: '1', seconds: '2', when: 'noon' },
    ]),
    [
      { id: '2', seconds: 1.5, when: 1000, reason: 'failed' },
      { id: '1', seconds: 0, when: null, reason: '' },
    ],
  );
});

test('visible rows leave out what is gone and carry retries and errors', () => {
  const phrases = readPhrases([{ id: 'a' }, { id: 'b' }, { id: 'c' }]);
  const rows = visibleRows(phrases, {
    gone: new Set(['b']),
    retrying: new Set(['a']),
    errors: new Map([['c', 'transcription request failed: timeout']]),
  });
  assert.deepEqual(
    rows.map(({ id, retrying, error }) => [id, retrying, error]),
    [['a', true, null], ['c', false, 'transcription request failed: timeout']],
  );
});

test('the note after a retry', () => {
  assert.equal(retriedNote('hello'), 'Copied to the clipboard.');
  assert.equal(retriedNote(''), 'Nothing was heard in that phrase.');
});

test('where the focus goes when a row goes', () => {
  for (const [before, after, focused, target] of [
    [['a', 'b', 'c'], ['a', 'c'], 'b', 'c'],
    [['a', 'b', 'c'], ['a', 'b'], 'c', 'b'],
    [['a', 'b', 'c'], ['c'], 'a', 'c'],
    [['a', 'b', 'c'], ['a'], 'b', 'a'],
    [['a'], [], 'a', null],
    // A newer phrase arriving at the top does not pull the focus.
    [['a', 'b'], ['n', 'b'], 'a', 'b'],
    [['a', 'b'], ['n', 'a', 'b'], 'a', undefined],
    [['a', 'b'], ['b'], 'x', undefined],
  ]) {
    assert.equal(focusAfter(before, after, focused), target, `${before} -> ${after} from ${focused}`);
  }
});
