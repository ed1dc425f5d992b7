import assert from 'node:assert/strict';
import { test } from 'node:test';

import { capturedShortcut, hotkeyButtonName, keyCaps } from '../keys.mjs';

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
  const press = (key, modifiers = {}, code = '') =>
    capturedShortcut({ key, code, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false,
      ...modifiers });
  const set = (accelerator) => ({ action: 'set', accelerator });
  const taken = (accelerator, shown) => ({ action: 'refuse', accelerator,
    reason: `${shown} would be taken from every application; hold Ctrl or Alt with it.` });
  const invalid = (accelerator, reason) => ({ action: 'refuse', accelerator,
    reason: `Invalid hotkey: ${reason}` });
  for (const [key, modifiers, outcome, code] of [
    ['D', { ctrlKey: true, shiftKey: true }, set('CommandOrControl+Shift+D')],
    ['D', { metaKey: true, shiftKey: true }, set('CommandOrControl+Shift+D')],
    ['d', { ctrlKey: true, metaKey: true }, set('CommandOrControl+D')],
    ['x', { altKey: true, ctrlKey: true, shiftKey: true }, set('CommandOrControl+Alt+Shift+X')],
    [' ', { ctrlKey: true }, set('CommandOrControl+Space')],
    ['ArrowUp', { ctrlKey: true }, set('CommandOrControl+Up')],
    ['ArrowLeft', { altKey: true }, set('Alt+Left')],
    ['Enter', { altKey: true }, set('Alt+Enter')],
    ['pageDown', { ctrlKey: true }, set('CommandOrControl+PageDown')],
    ['5', { ctrlKey: true }, set('CommandOrControl+5')],
    // Keys that type nothing may stand alone.
    ['F4', {}, set('F4')],
    ['F24', {}, set('F24')],
    ['F9', { shiftKey: true }, set('Shift+F9')],
    ['Insert', {}, set('Insert')],
    // A typing key alone, or with Shift only, would be lost to every application.
    ['Enter', {}, taken('Enter', 'Enter')],
    ['ArrowUp', {}, taken('Up', 'Up')],
    ['pageDown', {}, taken('PageDown', 'PageDown')],
    ['Backspace', {}, taken('Backspace', 'Backspace')],
    [' ', {}, taken('Space', 'Space')],
    ['d', {}, taken('D', 'D')],
    ['D', { shiftKey: true }, taken('Shift+D', 'Shift+D')],
    ['5', { shiftKey: true }, taken('Shift+5', 'Shift+5')],
    // What the program's parser refuses is refused here, with its reason.
    ['!', { shiftKey: true }, invalid('Shift+!', 'unknown key "!"')],
    ['ä', { ctrlKey: true }, invalid('CommandOrControl+Ä', 'unknown key "Ä"')],
    ['+', { ctrlKey: true },
      invalid('CommandOrControl++', 'no key after the last "+" in "CommandOrControl++"')],
    ['Pause', {}, set('Pause')],
    ['ScrollLock', {}, set('ScrollLock')],
    ['PrintScreen', {}, set('PrintScreen')],
    ['AudioVolumeUp', {}, set('AudioVolumeUp')],
    ['MediaPlayPause', {}, set('MediaPlayPause')],
    ['LaunchMail', {}, invalid('LaunchMail', 'unknown key "LaunchMail"')],
    // The keypad's keys are named by their place, never by the main block's
    // key of the same character.
    ['1', {}, set('Numpad1'), 'Numpad1'],
    ['End', { ctrlKey: true }, set('CommandOrControl+Numpad1'), 'Numpad1'],
    ['+', {}, set('NumpadAdd'), 'NumpadAdd'],
    ['Tab', {}, { action: 'pass' }],
    ['Tab', { shiftKey: true }, { action: 'pass' }],
    ['Tab', { ctrlKey: true }, { action: 'pass' }],
    ['Shift', { shiftKey: true }, { action: 'ignore' }],
    ['Control', { ctrlKey: true }, { action: 'ignore' }],
    ['Alt', { altKey: true }, { action: 'ignore' }],
    ['Meta', { metaKey: true }, { action: 'ignore' }],
    ['OS', {}, { action: 'ignore' }],
    ['Dead', {}, { action: 'ignore' }],
    ['Escape', {}, { action: 'cancel' }],
    ['Escape', { ctrlKey: true }, { action: 'cancel' }],
  ]) {
    assert.deepEqual(press(key, modifiers, code), outcome,
      `${key} ${code ?? ''} ${JSON.stringify(modifiers)}`);
  }
  // What it builds shows as the caps the user pressed.
  assert.deepEqual(keyCaps(press('D', { metaKey: true, shiftKey: true }).accelerator),
    ['Ctrl', 'Shift', 'D']);
});

test('the hotkey button is named by its shortcut', () => {
  for (const [accelerator, name] of [
    ['F4', 'Global hotkey: F4'],
    ['CommandOrControl+Shift+D', 'Global hotkey: Ctrl+Shift+D'],
    ['Super+Alt+Space', 'Global hotkey: Win+Alt+Space'],
    ['', 'Global hotkey'],
    [null, 'Global hotkey'],
  ]) {
    assert.equal(hotkeyButtonName(accelerator), name, String(accelerator));
  }
});
