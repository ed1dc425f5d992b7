import assert from 'node:assert/strict';
import { test } from 'node:test';

import { errorText, megabytesText, percent, sizeText, timeText } from '../format.mjs';

// Local times, so that the cases hold in any time zone.
const at = (...parts) => new Date(...parts).getTime();
const NOW = at(2026, 11, 14, 18, 30);

test('size texts', () => {
  for (const [bytes, text] of [
    [0, '0 MB'], [-5, '0 MB'], [null, '0 MB'], [undefined, '0 MB'], [NaN, '0 MB'],
    [1, '0 MB'], [524288, '1 MB'], [1048576, '1 MB'], [466 * 1048576 + 1, '466 MB'],
  ]) {
    assert.equal(sizeText(bytes), text, String(bytes));
  }
  assert.equal(megabytesText(1549), '1549 MB');
  assert.equal(megabytesText(0), '0 MB');
});

test('percent and error texts', () => {
  assert.equal(percent(0.35), 35);
  assert.equal(percent(0.6), 60);
  assert.equal(percent(1), 100);
  assert.equal(errorText('Model missing.'), 'Model missing.');
  assert.equal(errorText(new Error('boom')), 'boom');
  assert.equal(errorText(42), '42');
});

test('times: the clock today, the date before', () => {
  for (const [when, text] of [
    [at(2026, 11, 14, 14, 5), '14:05'],
    [at(2026, 11, 14, 0, 0), '00:00'],
    [at(2026, 11, 14, 23, 59, 59), '23:59'],
    [at(2026, 11, 13, 23, 59), 'Dec 13, 23:59'],
    [at(2026, 0, 2, 9, 7), 'Jan 2, 09:07'],
    // The same day of another month or year is not today.
    [at(2026, 10, 14, 14, 5), 'Nov 14, 14:05'],
    [at(2025, 11, 14, 14, 5), 'Dec 14, 2025, 14:05'],
    [NaN, ''],
    [undefined, ''],
    [1e20, ''],
  ]) {
    assert.equal(timeText(when, NOW), text, String(when));
  }
});
