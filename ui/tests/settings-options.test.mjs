import assert from 'node:assert/strict';
import { test } from 'node:test';

import { DUCKING, DUCKING_UNAVAILABLE, duckingHint, hintOf } from '../settings-options.mjs';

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
