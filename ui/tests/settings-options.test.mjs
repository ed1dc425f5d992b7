import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  DUCKING,
  DUCKING_UNAVAILABLE,
  duckingHint,
  hintOf,
  hotkeyServiceHint,
  microphoneOptions,
  SLIDERS,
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

test('each slider shows its value in its label and says it the same way', () => {
  const cases = [
    // [field, value, label above it, value said, range and step]
    ['vadSensitivity', 0.35, 'VAD sensitivity · 35%', '35 %', [0, 1, 0.05]],
    ['vadSensitivity', 0.6000000238418579, 'VAD sensitivity · 60%', '60 %', [0, 1, 0.05]],
    ['vadSensitivity', 0, 'VAD sensitivity · 0%', '0 %', [0, 1, 0.05]],
    ['silenceMs', 700, 'Pause to end a phrase · 700 ms', '700 ms', [300, 2000, 50]],
    ['silenceMs', 2000, 'Pause to end a phrase · 2000 ms', '2000 ms', [300, 2000, 50]],
    ['cueVolume', 0.35, 'Sound volume · 35%', '35 %', [0, 1, 0.05]],
    ['cueVolume', 1, 'Sound volume · 100%', '100 %', [0, 1, 0.05]],
  ];
  for (const [field, value, label, said, range] of cases) {
    const slider = SLIDERS[field];
    // The page draws the name and the value apart: the name alone names the
    // slider.
    assert.equal(`${slider.name} · ${slider.shown(value)}`, label, `${field} ${value}`);
    assert.ok(label.startsWith(slider.name));
    assert.equal(slider.valueText(value), said, `${field} ${value}`);
    assert.deepEqual([slider.min, slider.max, slider.step], range, field);
  }
});
