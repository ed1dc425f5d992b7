import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  escapesFromLineBreaks,
  lineBreaksFromEscapes,
  recogniserPrompt,
  replacementsFromRows,
  rowsFromReplacements,
  textFromWords,
  wordsFromText,
} from '../custom-words.mjs';

// Sixty characters each, the first two with two-byte letters and emoji that
// count once each: fourteen make 14 * 60 + 13 * 2 = 866 characters, and the
// cap of 800 takes twelve (742); the thirteenth would end at 804.
const LONG_WORDS = Array.from({ length: 14 }, (_, i) =>
  String.fromCharCode(97 + i).repeat(58) + (i === 0 ? 'éé' : i === 1 ? '😀😀' : 'xx'));

test('the recogniser prompt joins the words and leaves out what passes the cap', () => {
  assert.deepEqual(recogniserPrompt([]), { text: '', leftOut: [] });
  assert.deepEqual(recogniserPrompt(['Zelvik', '  ', 'Grüße', '', '\t\r\n', 'kubectl']),
    { text: 'Zelvik, Grüße, kubectl', leftOut: [] });

  const cut = recogniserPrompt(LONG_WORDS);
  assert.equal(cut.text, LONG_WORDS.slice(0, 12).join(', '));
  assert.deepEqual(cut.leftOut, LONG_WORDS.slice(12));
  // Once one is left out, so is every later one, however short, and the
  // blank ones are still skipped.
  assert.deepEqual(recogniserPrompt([...LONG_WORDS, ' ', 'short']).leftOut,
    [...LONG_WORDS.slice(12), 'short']);
  // Exactly at the cap still fits: 13 words of 60 with 12 separators are
  // 804, so one of 56 in the thirteenth place ends at 800.
  const toTheCap = [...LONG_WORDS.slice(0, 12), 'y'.repeat(56)];
  assert.deepEqual(recogniserPrompt(toTheCap).leftOut, []);
  assert.deepEqual(recogniserPrompt([...LONG_WORDS.slice(0, 12), 'y'.repeat(57)]).leftOut,
    ['y'.repeat(57)]);
});

test('the words of the text field, and what the page says about them', () => {
  const cases = [
    { name: 'nothing typed', text: '', words: [], notes: [] },
    {
      name: 'lines trimmed, blank ones dropped',
      text: '  Zelvik \n\n\t\nkubectl\r\nnew paragraph',
      words: ['Zelvik', 'kubectl', 'new paragraph'],
      notes: [],
    },
    {
      name: 'a line too long is left out and named by its place in the field',
      text: `Zelvik\n\n${'x'.repeat(61)}\n${'😀'.repeat(60)}\n  ${'y'.repeat(60)}  \n${'ü'.repeat(61)}`,
      words: ['Zelvik', '😀'.repeat(60), 'y'.repeat(60)],
      notes: ['Line 3 is longer than 60 characters.', 'Line 6 is longer than 60 characters.'],
    },
    {
      name: 'no more than two hundred words, counted without blank and long lines',
      text: ['', ...Array(100).fill('w'), 'z'.repeat(61), ...Array(101).fill('v')].join('\n'),
      words: [...Array(100).fill('w'), ...Array(100).fill('v')],
      notes: ['Line 102 is longer than 60 characters.', 'Only the first 200 lines are used.'],
    },
    {
      name: 'the words the prompt leaves out are named',
      text: textFromWords(LONG_WORDS),
      words: LONG_WORDS,
      notes: [`Too long for the recogniser's prompt; left out: ${LONG_WORDS[12]}, ${LONG_WORDS[13]}`],
    },
  ];
  for (const { name, text, words, notes } of cases) {
    assert.deepEqual(wordsFromText(text), { words, notes }, name);
  }
  // Two hundred words exactly are all used.
  const most = Array(200).fill('w');
  assert.deepEqual(wordsFromText(textFromWords(most)).notes, []);
  // What the page shows of saved words reads back as the same words.
  const saved = ['Zelvik', 'Grüße', 'new paragraph'];
  assert.deepEqual(wordsFromText(textFromWords(saved)).words, saved);
  // A stored list that is not one shows nothing of what is not a text.
  for (const [stored, shown] of [[undefined, ''], ['Zelvik', ''], [{}, ''], [['a', 5, null, 'b'], 'a\nb']]) {
    assert.equal(textFromWords(stored), shown, JSON.stringify(stored));
  }
});

test('a line break is written \\n in the "with" field, a backslash before one \\\\', () => {
  const cases = [
    ['', ''],
    [':-)', ':-)'],
    ['\n\n', '\\n\\n'],
    ['Dear Sir,\nthanks', 'Dear Sir,\\nthanks'],
    ['C:\\temp', 'C:\\temp'],
    ['a\\nb', 'a\\\\nb'],
    ['\\\\', '\\\\\\'],
    ['\\\n', '\\\\\\n'],
    ['end\\', 'end\\'],
  ];
  for (const [text, shown] of cases) {
    assert.equal(escapesFromLineBreaks(text), shown, JSON.stringify(text));
    assert.equal(lineBreaksFromEscapes(shown), text, JSON.stringify(shown));
  }
  // Typed by hand: a lone backslash stays, \\ is one backslash.
  assert.equal(lineBreaksFromEscapes('a \\t b'), 'a \\t b');
  assert.equal(lineBreaksFromEscapes('\\\\n'), '\\n');

  // Every text of these characters up to five long reads back as itself.
  const letters = ['\\', 'n', '\n', 'x'];
  let texts = [''];
  for (let length = 1; length <= 5; length++) {
    texts = texts.flatMap((text) => letters.map((letter) => text + letter));
    for (const text of texts) {
      assert.equal(lineBreaksFromEscapes(escapesFromLineBreaks(text)), text, JSON.stringify(text));
      assert.ok(!escapesFromLineBreaks(text).includes('\n'), JSON.stringify(text));
    }
  }
});

test('the replacements sent for the rows as typed, and the rows shown for them', () => {
  const rows = [
    { from: ' zelvik ', to: 'Zelvik' },
    { from: '', to: 'typed before its word' },
    { from: 'new paragraph', to: '\\n\\n' },
    { from: '   ', to: 'x' },
    { from: 'um', to: '' },
    { from: 'smiley', to: ' :-) ' },
  ];
  const sent = [
    { from: 'zelvik', to: 'Zelvik' },
    { from: 'new paragraph', to: '\n\n' },
    { from: 'um', to: '' },
    { from: 'smiley', to: ' :-) ' },
  ];
  assert.deepEqual(replacementsFromRows(rows), sent);
  assert.deepEqual(replacementsFromRows([]), []);
  assert.deepEqual(replacementsFromRows(rowsFromReplacements(sent)), sent);
  assert.deepEqual(rowsFromReplacements([{ from: 'sig', to: 'Best,\nZ' }]),
    [{ from: 'sig', to: 'Best,\\nZ' }]);
  // A stored list that is not one shows no rows for what is not a pair of texts.
  for (const stored of [undefined, 'a', {}, [null, 'a', ['a', 'b'], { from: 'a' }, { from: 1, to: 'b' }]]) {
    assert.deepEqual(rowsFromReplacements(stored), [], JSON.stringify(stored));
  }
});
