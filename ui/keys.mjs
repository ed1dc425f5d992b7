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
