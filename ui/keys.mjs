// Keyboard shortcuts as the pages show them, where an accelerator such as
// "CommandOrControl+Shift+D" becomes the key caps Ctrl, Shift, D, and as the
// hotkey capture builds them from key presses. No DOM.

import { acceleratorError } from './accelerator-rules.mjs';

const DISPLAY_NAMES = new Map([
  ['CommandOrControl', 'Ctrl'],
  ['CmdOrCtrl', 'Ctrl'],
  ['Control', 'Ctrl'],
  ['Alt', 'Alt'],
  ['Option', 'Alt'],
  ['Shift', 'Shift'],
  ['Super', 'Win'],
  ['Meta', 'Win'],
]);

export function keyCaps(accelerator) {
  if (typeof accelerator !== 'string' || accelerator.trim() === '') return [];
  return accelerator.split('+').map((part) => DISPLAY_NAMES.get(part) ?? part);
}

// The hotkey button's name for assistive technology, which hears the caps
// as one shortcut: "Global hotkey: Ctrl+Shift+D".
export function hotkeyButtonName(accelerator) {
  const caps = keyCaps(accelerator);
  return caps.length === 0 ? 'Global hotkey' : `Global hotkey: ${caps.join('+')}`;
}

// Key values that only modify another key, or start a composed character.
const LONE_MODIFIERS = new Set(['Control', 'Shift', 'Alt', 'Meta', 'OS', 'Dead']);

// The key's part of an accelerator: "Space", "Up" for ArrowUp, a character
// upper-cased, anything else with its first letter upper-cased ("F4", "Enter").
// A key of the numeric keypad is named by its place ("Numpad1", "NumpadAdd"),
// since its character would name the typing key of the main block instead.
function acceleratorKey(key, code) {
  if (typeof code === 'string' && code.startsWith('Numpad')) return code;
  if (key === ' ') return 'Space';
  if (key.startsWith('Arrow')) return key.slice('Arrow'.length);
  if ([...key].length === 1) return key.toUpperCase();
  return key.charAt(0).toUpperCase() + key.slice(1);
}

// Keys that type nothing, so that taking them from every application as the
// hotkey costs nobody their typing.
const KEYS_FREE_ALONE = new Set([
  'Pause', 'Insert', 'ScrollLock', 'PrintScreen',
  'MediaPlayPause', 'MediaStop', 'MediaTrackNext', 'MediaTrackPrevious',
  'AudioVolumeMute', 'AudioVolumeUp', 'AudioVolumeDown',
]);

function isFreeAlone(keyName) {
  if (KEYS_FREE_ALONE.has(keyName) || keyName.startsWith('Numpad')) return true;
  const functionKey = /^F([1-9][0-9]?)$/.exec(keyName);
  return functionKey !== null && Number(functionKey[1]) <= 24;
}

// What a key press means while a shortcut is being captured:
// {action: "cancel"} for Escape; {action: "pass"} for Tab, which keeps
// moving the focus; {action: "ignore"} for a modifier alone;
// {action: "refuse", accelerator, reason} for a shortcut the program's parser
// would refuse or one that would take a typing key from every application
// (Shift alone does not make a typing key free: Shift+D types a capital);
// otherwise {action: "set", accelerator} such as CommandOrControl+Shift+D.
export function capturedShortcut({ key, code, ctrlKey, metaKey, altKey, shiftKey }) {
  if (key === 'Escape') return { action: 'cancel' };
  if (key === 'Tab') return { action: 'pass' };
  if (typeof key !== 'string' || key === '' || LONE_MODIFIERS.has(key)) return { action: 'ignore' };
  const words = [];
  if (ctrlKey || metaKey) words.push('CommandOrControl');
  if (altKey) words.push('Alt');
  if (shiftKey) words.push('Shift');
  const keyName = acceleratorKey(key, code);
  words.push(keyName);
  const accelerator = words.join('+');
  const refused = acceleratorError(accelerator);
  if (refused !== null) {
    return { action: 'refuse', accelerator, reason: `Invalid hotkey: ${refused}` };
  }
  if (!(ctrlKey || metaKey || altKey) && !isFreeAlone(keyName)) {
    const shown = keyCaps(accelerator).join('+');
    return {
      action: 'refuse',
      accelerator,
      reason: `${shown} would be taken from every application; hold Ctrl or Alt with it.`,
    };
  }
  return { action: 'set', accelerator };
}
