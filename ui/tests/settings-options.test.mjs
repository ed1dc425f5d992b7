import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  DUCKING,
  DUCKING_UNAVAILABLE,
  duckingHint,
  hintOf,
  hotkeyServiceHint,
  microphoneOptions,
} from '../settings-options.mjs';

test('the hotkey hint says who binds the key and where it can change', () => {
  const cases = [
    [null, 'Click and press your shortcut.'],
    [{ kind: 'x11', trigger: '' }, 'Click and press your shortcut.'],
    [{ kind: 'portal', trigger: 'Ctrl+Shift+F4' },
      'Click and press your shortcut; the desktop binds it for Zelvik Deziv, and its own ' +
      'keyboard settings can change it. Now: Ctrl+Shift+F4.'],
    [{ kind: 'portal', trigger: '' },
      'Click and press your shortcut; the desktop binds it for Zelvik Deziv, and its own ' +
      'keyboard settings can change it.'],
    [{ kind: 'none', trigger: '' },
      'This desktop gives programs no global hotkey: bind a key to "zelvik-deziv --toggle" in ' +
      'its keyboard settings.'],
  ];
  for (const [service, expected] of cases) assert.equal(hotkeyServiceHint(service), expected);
});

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
