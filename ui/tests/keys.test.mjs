import assert from 'node:assert/strict';
import { test } from 'node:test';

import { keyCaps } from '../keys.mjs';

test('accelerators as key caps', () => {
  for (const [accelerator, caps] of [
    ['F4', ['F4']],
    ['CommandOrControl+Shift+D', ['Ctrl', 'Shift', 'D']],
    ['CmdOrCtrl+Alt+Space', ['Ctrl', 'Alt', 'Space']],
    ['Control+Option+Up', ['Ctrl', 'Alt', 'Up']],
    ['Super+Meta+Shift+Enter', ['Win', 'Win', 'Shift', 'Enter']],
    ['ctrl+x', ['ctrl', 'x']],
    ['', []],
    ['   ', []],
  ]) {
    assert.deepEqual(keyCaps(accelerator), caps, accelerator);
  }
});
