import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  DUCKING,
  DUCKING_UNAVAILABLE,
  duckingHint,
  hintOf,
  microphoneOptions,
} from '../settings-options.mjs';

test('the ducking hint promises nothing where other apps cannot be touched', () => {
  const cases = [
    // value, available, expected
    ['mute', true, 'Silences other apps while you dictate, then unmutes.'],
    ['duck', true, 'Drops other apps to a low volume while you dictate, then restores it.'],
    ['duck', null, hintOf(DUCKING, 'duck')],
    ['mute', false, DUCKING_UNAVAILABLE],
    ['duck', false, DUCKING_UNAVAILABLE],
    ['off', false, 'Other apps keep playing at full volume.'],
  ];
  for (const [value, available, expected] of cases) {
    assert.equal(duckingHint(value, available), expected, `${value}, ${available}`);
  }
});

test('a stored microphone that is not present stays in the list, marked', () => {
  const systemDefault = { value: null, label: 'System default' };
  const present = (name) => ({ value: name, label: name });
  const cases = [
    // inputs, stored, expected
    [['Built-in', 'USB'], 'USB', [systemDefault, present('Built-in'), present('USB')]],
    [['Built-in'], null, [systemDefault, present('Built-in')]],
    [['Built-in'], 'Headset (3)',
      [systemDefault, present('Built-in'), { value: 'Headset (3)', label: 'Headset (3) (not connected)' }]],
    [[], 'USB', [systemDefault, { value: 'USB', label: 'USB (not connected)' }]],
  ];
  for (const [inputs, stored, expected] of cases) {
    assert.deepEqual(microphoneOptions(inputs, stored), expected, `${inputs} / ${stored}`);
  }
});
