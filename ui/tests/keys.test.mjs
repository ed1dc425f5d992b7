import assert from 'node:assert/strict';
import { test } from 'node:test';

import { capturedShortcut, keyCaps } from '../keys.mjs';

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


test('key presses while capturing a shortcut', () => {
  const press = (key, modifiers = {}) =>
    capturedShortcut({ key, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false,
      ...modifiers });
  const set = (accelerator) => ({ action: 'set', accelerator });
  for (const [key, modifiers, outcome] of [
    ['D', { ctrlKey: true, shiftKey: true }, set('CommandOrControl+Shift+D')],
    ['D', { metaKey: true, shiftKey: true }, set('CommandOrControl+Shift+D')],
    ['d', { ctrlKey: true, metaKey: true }, set('CommandOrControl+D')],
    ['x', { altKey: true, ctrlKey: true, shiftKey: true }, set('CommandOrControl+Alt+Shift+X')],
    [' ', { ctrlKey: true }, set('CommandOrControl+Space')],
    ['ArrowUp', {}, set('Up')],
    ['ArrowLeft', { altKey: true }, set('Alt+Left')],
    ['F4', {}, set('F4')],
    ['Enter', {}, set('Enter')],
    ['pageDown', {}, set('PageDown')],
    ['ä', {}, set('Ä')],
    ['5', { shiftKey: true }, set('Shift+5')],
    ['Shift', { shiftKey: true }, { action: 'ignore' }],
    ['Control', { ctrlKey: true }, { action: 'ignore' }],
    ['Alt', { altKey: true }, { action: 'ignore' }],
    ['Meta', { metaKey: true }, { action: 'ignore' }],
    ['OS', {}, { action: 'ignore' }],
    ['Dead', {}, { action: 'ignore' }],
    ['Escape', {}, { action: 'cancel' }],
    ['Escape', { ctrlKey: true }, { action: 'cancel' }],
  ]) {
    assert.deepEqual(press(key, modifiers), outcome, `${key} ${JSON.stringify(modifiers)}`);
  }
  // What it builds shows as the caps the user pressed.
  assert.deepEqual(keyCaps(press('D', { metaKey: true, shiftKey: true }).accelerator),
    ['Ctrl', 'Shift', 'D']);
});
