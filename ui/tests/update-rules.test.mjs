import assert from 'node:assert/strict';
import { test } from 'node:test';

import { updateButtonState, updateLine } from '../update-rules.mjs';

test('the update button through a check and an install', () => {
  const idle = { updateAvailable: false, updateNote: '', updateInstalling: false };
  const cases = [
    [idle, { text: 'Check for updates', disabled: false, hidden: false, primary: false }],
    [{ ...idle, updateAvailable: true },
      { text: 'Install & restart', disabled: false, hidden: false, primary: true }],
    // Installing: in view, not to be pressed again.
    [{ ...idle, updateAvailable: true, updateInstalling: true },
      { text: 'Installing…', disabled: true, hidden: false, primary: true }],
    // The system's package manager installs it instead.
    [{ ...idle, updateAvailable: true, updateNote: "Installed by your system's package manager — update it there." },
      { text: 'Install & restart', disabled: false, hidden: true, primary: true }],
    [{ ...idle, updateNote: 'a note of an earlier check' },
      { text: 'Check for updates', disabled: false, hidden: false, primary: false }],
  ];
  for (const [state, expected] of cases) assert.deepEqual(updateButtonState(state), expected);
});

test('the line beside the update button', () => {
  assert.equal(updateLine({ updateText: 'Up to date (v0.3.2)', updateNote: '' }), 'Up to date (v0.3.2)');
  assert.equal(updateLine({ updateText: 'Update available: v0.4.0', updateNote: 'Update it there.' }),
    'Update available: v0.4.0. Update it there.');
});
