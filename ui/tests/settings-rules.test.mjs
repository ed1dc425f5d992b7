import assert from 'node:assert/strict';
import { test } from 'node:test';

import { DEFAULT_SETTINGS, readSettings, writeSettings } from '../settings-store.mjs';
import { refusedFields, repairRefusedSettings, sameValue } from '../settings-rules.mjs';

const REFUSED = 'invalid args `config` for command `set_config`: ';

test('the values the program takes and refuses, field by field', () => {
  assert.deepEqual(refusedFields(DEFAULT_SETTINGS), []);
  const cases = [
    ['device', ['USB Mic', '', null], [5, false, undefined]],
    ['mode', ['push_to_talk', 'toggle', 'continuous'], ['Toggle', 'hold', '', null]],
    ['language', ['en', 'pt-BR', 'auto', '', 'a'.repeat(32)],
      ['x y', 'en;rm', 'fr\n', 'ü', 'a'.repeat(33), null, 7]],
    ['output', ['clipboard', 'paste', 'type'], ['Paste', 'print']],
    ['cleanup', [true, false], [1, 'true', null]],
    ['vadSensitivity', [0, 0.35, 1, -2, 7], ['0.6', null, Number.NaN, Infinity]],
    ['silenceMs', [0, 700, 2 ** 32 - 1], [-5, 700.5, 2 ** 32, '700', null]],
    ['modelId', ['small.en', ''], [null, 3]],
    ['hideWidgetWhenIdle', [true, false], [0, undefined]],
    ['ducking', ['off', 'mute', 'duck'], ['lower', 'Off']],
    ['playCues', [true, false], ['yes']],
    ['restoreClipboard', [true, false], [1, 'false', null]],
    ['cueVolume', [0, 1, 1.5], ['loud', null]],
    ['cueSound', ['glass', 'click', 'standard', 'chime', 'orbit'], ['bell', 'Glass']],
    ['cueDevice', ['Headset', null], [{}, []]],
    // Characters are code points: sixty emoji are 120 UTF-16 units.
    ['vocabulary', [[], ['Zelvik', 'kubectl', '  '], Array(200).fill('word'),
      ['x'.repeat(60), 'ü'.repeat(60), '😀'.repeat(60)]],
    [Array(201).fill('word'), ['ok', 'x'.repeat(61)], ['😀'.repeat(61)], ['a', 5], [null],
      'Zelvik', null, {}]],
    ['replacements', [[], [{ from: 'zelvik', to: 'Zelvik' }, { from: '', to: '' }],
      [{ from: 'smiley', to: ':-)', note: 'skipped' }]],
    [[{ from: 'a' }], [{ to: 'b' }], [{ from: 'a', to: null }], [['a', 'b']], [null],
      [{ from: 1, to: 'b' }], { from: 'a', to: 'b' }, 'a', null]],
    ['engineLocation', ['local', 'remote'], ['Remote', '', null]],
    ['remoteUrl', ['', 'https://gpu-box.lan:8443', 'https://[::1]/speech'],
      ['http://gpu-box.lan', 'ftp://gpu-box.lan', 'gpu-box.lan', 'https://u:p@host', null]],
    ['remoteApi', ['whisper-server', 'openai'], ['whisper', 'OpenAI']],
    ['remoteModel', ['whisper-1', 'Systran/faster-whisper-small', ''], ['a\nb', null]],
    ['remoteCaFile', ['', '/etc/ssl/ca.pem'], ['ca.pem', null]],
    ['remoteAllowHttp', [true, false], ['yes', null]],
  ];
  for (const [field, taken, refused] of cases) {
    for (const value of taken) {
      assert.deepEqual(refusedFields({ ...DEFAULT_SETTINGS, [field]: value }), [],
        `${field} ${JSON.stringify(value)}`);
    }
    for (const value of refused) {
      assert.deepEqual(refusedFields({ ...DEFAULT_SETTINGS, [field]: value }), [field],
        `${field} ${String(value)}`);
    }
  }
  // Plain http is taken once it is allowed.
  assert.deepEqual(
    refusedFields({ ...DEFAULT_SETTINGS, remoteUrl: 'http://gpu-box.lan', remoteAllowHttp: true }), []);
  // Keys the program does not know it skips.
  assert.deepEqual(refusedFields({ ...DEFAULT_SETTINGS, autostart: 'maybe' }), []);
});

test('what a refusal of the record puts back to the defaults', () => {
  const stored = { ...DEFAULT_SETTINGS, mode: 'continuous', language: 'x y', silenceMs: -5 };
  const cases = [
    {
      name: 'the field the reason names, even when others are refused too',
      error: `${REFUSED}invalid language \`x y\``,
      fields: ['language'],
    },
    {
      name: 'else every field the rules refuse',
      error: `${REFUSED}invalid value: integer \`-5\`, expected u32`,
      fields: ['language', 'silenceMs'],
    },
    {
      name: 'a reason naming no refused field puts back the whole record',
      sent: { ...DEFAULT_SETTINGS, mode: 'continuous' },
      error: `${REFUSED}a rule this page does not know`,
      fields: null,
    },
    {
      name: 'a field changed since the record went out is left as it is now',
      current: { ...stored, language: 'de' },
      error: `${REFUSED}invalid language \`x y\``,
      repaired: null,
    },
    {
      name: 'a record already at the defaults has nothing left to put back',
      sent: DEFAULT_SETTINGS,
      error: `${REFUSED}a rule this page does not know`,
      repaired: null,
    },
    {
      name: 'a word too long names the words, even when other fields are refused too',
      sent: { ...stored, vocabulary: ['Zelvik', 'x'.repeat(61)] },
      error: `${REFUSED}custom word too long (at most 60 characters): \`${'x'.repeat(61)}\``,
      fields: ['vocabulary'],
    },
    {
      name: 'too many words, in a list read back from storage since',
      sent: { ...DEFAULT_SETTINGS, vocabulary: Array(201).fill('word') },
      current: readSettings(writeSettings({ ...DEFAULT_SETTINGS, vocabulary: Array(201).fill('word') })),
      error: `${REFUSED}too many custom words: 201 (at most 200)`,
      fields: ['vocabulary'],
    },
    {
      name: 'a list of words changed since the record went out is left as it is now',
      sent: { ...DEFAULT_SETTINGS, vocabulary: Array(201).fill('word') },
      current: { ...DEFAULT_SETTINGS, vocabulary: ['Zelvik'] },
      error: `${REFUSED}too many custom words: 201 (at most 200)`,
      repaired: null,
    },
    {
      name: 'a replacement without its text is put back with the rules',
      sent: { ...DEFAULT_SETTINGS, replacements: [{ from: 'a', to: 'b' }, { from: 'c' }] },
      error: `${REFUSED}missing field \`to\``,
      fields: ['replacements'],
    },
    {
      name: 'a record at the defaults read back from storage has nothing left to put back',
      sent: readSettings(writeSettings(DEFAULT_SETTINGS)),
      error: `${REFUSED}a rule this page does not know`,
      repaired: null,
    },
    { name: 'a failure that is no refusal of the record', error: 'command set_config not found',
      repaired: null },
    { name: 'a refusal of the arguments as a whole',
      error: 'invalid args for command `set_config`: invalid JSON: parse error', repaired: null },
  ];
  for (const { name, sent = stored, current = sent, error, fields, repaired } of cases) {
    const repair = repairRefusedSettings(current, sent, error);
    if (repaired === null) {
      assert.equal(repair, null, name);
      continue;
    }
    assert.deepEqual(repair.fields, fields, name);
    const expected = fields === null
      ? DEFAULT_SETTINGS
      : { ...current, ...Object.fromEntries(fields.map((f) => [f, DEFAULT_SETTINGS[f]])) };
    assert.deepEqual(repair.settings, expected, name);
  }
});

test('settings values are the same by content', () => {
  const same = [
    [[], []],
    [['a', 'b'], ['a', 'b']],
    [[{ from: 'a', to: 'b' }], [{ to: 'b', from: 'a' }]],
    [null, null],
    ['en', 'en'],
  ];
  const different = [
    [[], null],
    [['a', 'b'], ['b', 'a']],
    [['a'], ['a', 'a']],
    [[{ from: 'a', to: 'b' }], [{ from: 'a', to: 'B' }]],
    [[{ from: 'a', to: 'b' }], [{ from: 'a', to: 'b', note: '' }]],
    [[{ from: 'a' }], [{ to: 'a' }]],
    [{}, []],
    [['1'], [1]],
    [null, 'null'],
  ];
  for (const [a, b] of same) {
    assert.ok(sameValue(a, b) && sameValue(b, a), `${JSON.stringify(a)} ${JSON.stringify(b)}`);
  }
  for (const [a, b] of different) {
    assert.ok(!sameValue(a, b) && !sameValue(b, a), `${JSON.stringify(a)} ${JSON.stringify(b)}`);
  }
});
