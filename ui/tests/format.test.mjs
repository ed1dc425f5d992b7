import assert from 'node:assert/strict';
import { test } from 'node:test';

import { errorText, megabytesText, percent, sizeText } from '../format.mjs';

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
