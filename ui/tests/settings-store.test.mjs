import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  DEFAULT_SETTINGS,
  readAutostart,
  readHotkey,
  readKeepHistory,
  readSettings,
  writeAutostart,
  writeKeepHistory,
  writeSettings,
} from '../settings-store.mjs';

test('stored settings are laid over the defaults', () => {
  // A record saved before the widget and cue fields existed.
  const older = JSON.stringify({
    device: 'USB Mic', mode: 'continuous', language: 'de', output: 'type', cleanup: false,
    vadSensitivity: 0.35, silenceMs: 900, modelId: 'small',
  });
  assert.deepEqual(readSettings(older), {
    ...DEFAULT_SETTINGS,
    device: 'USB Mic', mode: 'continuous', language: 'de', output: 'type', cleanup: false,
    vadSensitivity: 0.35, silenceMs: 900, modelId: 'small',
  });
  const settings = readSettings(older);
  assert.equal(settings.hideWidgetWhenIdle, false);
  assert.equal(settings.cueDevice, null);
  assert.equal(settings.cueSound, 'glass');
  assert.equal(settings.restoreClipboard, false);
  assert.deepEqual(settings.vocabulary, []);
  assert.deepEqual(settings.replacements, []);
});

test('nothing usable stored gives the defaults, and never the same object twice', () => {
  for (const text of [null, undefined, '', '{', 'null', '5', '"text"', '[1, 2]', 'true']) {
    const settings = readSettings(text);
    assert.deepEqual(settings, DEFAULT_SETTINGS, String(text));
    assert.notEqual(settings, DEFAULT_SETTINGS);
  }
  assert.equal(DEFAULT_SETTINGS.modelId, 'small.en');
  assert.equal(DEFAULT_SETTINGS.mode, 'toggle');
  assert.equal(DEFAULT_SETTINGS.restoreClipboard, false);
});

test('settings survive a write and a read', () => {
  const settings = {
    ...DEFAULT_SETTINGS, cueDevice: 'Headset', cueVolume: 0.35, restoreClipboard: true,
    vocabulary: ['Zelvik', 'Grüße'], replacements: [{ from: 'new paragraph', to: '\n\n' }],
  };
  assert.deepEqual(readSettings(writeSettings(settings)), settings);
});

test('the default lists cannot be changed through a record made from them', () => {
  const settings = readSettings(null);
  assert.throws(() => settings.vocabulary.push('Zelvik'), TypeError);
  assert.throws(() => settings.replacements.push({ from: 'a', to: 'b' }), TypeError);
  assert.deepEqual(DEFAULT_SETTINGS.vocabulary, []);
});

test('hotkey, start-on-launch and keep-history values', () => {
  for (const [stored, hotkey] of [[null, 'F4'], ['', 'F4'], ['F9', 'F9'],
    ['CommandOrControl+Shift+D', 'CommandOrControl+Shift+D'], ['   ', '   ']]) {
    assert.equal(readHotkey(stored), hotkey, String(stored));
  }
  for (const [stored, on] of [[null, true], ['1', true], ['0', false], ['', true], ['no', true]]) {
    assert.equal(readAutostart(stored), on, String(stored));
  }
  assert.equal(writeAutostart(true), '1');
  assert.equal(writeAutostart(false), '0');
  for (const [stored, on] of [[null, true], ['1', true], ['0', false], ['', true], ['false', true]]) {
    assert.equal(readKeepHistory(stored), on, String(stored));
  }
  for (const on of [true, false]) assert.equal(readKeepHistory(writeKeepHistory(on)), on);
});
