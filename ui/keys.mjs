// Keyboard shortcuts as the pages show them: an accelerator such as
// "CommandOrControl+Shift+D" becomes the key caps Ctrl, Shift, D. No DOM.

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

// Key values that only modify another key, or start a composed character.
const LONE_MODIFIERS = new Set(['Control', 'Shift', 'Alt', 'Meta', 'OS', 'Dead']);

// The key's part of an accelerator: "Space", "Up" for ArrowUp, a character
// upper-cased, anything else with its first letter upper-cased ("F4", "Enter").
function acceleratorKey(key) {
  if (key === ' ') return 'Space';
  if (key.startsWith('Arrow')) return key.slice('Arrow'.length);
  if ([...key].length === 1) return key.toUpperCase();
  return key.charAt(0).toUpperCase() + key.slice(1);
}

// What a key press means while a shortcut is being captured:
// {action: "cancel"} for Escape, {action: "ignore"} for a modifier alone,
// otherwise {action: "set", accelerator} such as CommandOrControl+Shift+D.
export function capturedShortcut({ key, ctrlKey, metaKey, altKey, shiftKey }) {
  if (key === 'Escape') return { action: 'cancel' };
  if (typeof key !== 'string' || key === '' || LONE_MODIFIERS.has(key)) return { action: 'ignore' };
  const words = [];
  if (ctrlKey || metaKey) words.push('CommandOrControl');
  if (altKey) words.push('Alt');
  if (shiftKey) words.push('Shift');
  words.push(acceleratorKey(key));
  return { action: 'set', accelerator: words.join('+') };
}
