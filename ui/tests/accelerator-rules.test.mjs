import assert from 'node:assert/strict';
import { test } from 'node:test';

import { acceleratorError } from '../accelerator-rules.mjs';

// The same texts as the parser's own tests, so that the page and the
// program agree on every one of them.
test('texts the program takes', () => {
  for (const text of [
    'F4', 'f4', 'F1', 'F24', 'D', 'd', '7',
    'CommandOrControl+Shift+D', 'commandorcontrol+SHIFT+d', 'CommandOrControl+Alt+Shift+Space',
    'Ctrl+F4', 'CONTROL+x', 'Command+A', 'Cmd+A', 'CommandOrCtrl+A', 'CmdOrControl+A', 'CmdOrCtrl+A',
    'Option+A', 'alt+a', 'Super+A', 'Ctrl+Control+Cmd+A',
    'Shift+Enter', 'Return', 'Tab', 'ESCAPE', 'Esc', 'Backspace', 'Delete', 'Del', 'Insert', 'Home',
    'End', 'PageUp', 'pagedown', 'Up', 'Down', 'Left', 'Right',
    'Ctrl+-', 'Ctrl+=', 'Alt+,', 'Alt+.', 'Alt+/', 'Alt+;', "Alt+'", 'Alt+[', 'Alt+]', 'Alt+\\',
    'Alt+`', 'Ctrl+Minus', 'Ctrl+Equal', 'Ctrl+Comma', 'Ctrl+Period', 'Ctrl+Slash',
    'Ctrl+Semicolon', 'Ctrl+Quote', 'Ctrl+BracketLeft', 'Ctrl+BracketRight', 'Ctrl+Backslash',
    'Ctrl+Backquote', 'Ctrl+Space',
    'Pause', 'ScrollLock', 'PrintScreen', 'Numpad1', 'Ctrl+NumpadAdd', 'MediaPlayPause',
  ]) {
    assert.equal(acceleratorError(text), null, text);
  }
});

test('texts the program refuses, with its reasons', () => {
  for (const [text, reason] of [
    ['', 'the hotkey is empty'],
    ['Ctrl', 'no key after the modifiers in "Ctrl"; end it with a key, as in "Ctrl+D"'],
    ['CommandOrControl+Shift',
      'no key after the modifiers in "CommandOrControl+Shift"; end it with a key, as in ' +
      '"CommandOrControl+Shift+D"'],
    ['D+E', 'more than one key: "D" and "E"; a hotkey has exactly one'],
    ['Ctrl+F4+F5', 'more than one key: "F4" and "F5"; a hotkey has exactly one'],
    ['D+Ctrl', 'the key "D" must come last, after the modifiers'],
    ['Ctrl+Foo', 'unknown key "Foo"'],
    ['F25', 'unknown key "F25"'],
    ['F0', 'unknown key "F0"'],
    ['F04', 'unknown key "F04"'],
    ['Ctrl+!', 'unknown key "!"'],
    [' F4', 'unknown key " F4"'],
    ['Hyper+D', 'unknown modifier "Hyper"'],
    ['Meta+D', 'unknown modifier "Meta"'],
    ['Ctrl+', 'no key after the last "+" in "Ctrl+"'],
    ['+', 'no key after the last "+" in "+"'],
    ['+D', 'an empty name between two "+" signs in "+D"'],
    ['Ctrl++D', 'an empty name between two "+" signs in "Ctrl++D"'],
    // Letter case is ASCII's only; other letters are not keys at all.
    ['Ä', 'unknown key "Ä"'],
    ['Ctrl+ß', 'unknown key "ß"'],
    ['Numpad', 'unknown key "Numpad"'],
    ['NumpadComma', 'unknown key "NumpadComma"'],
  ]) {
    assert.equal(acceleratorError(text), reason, text);
  }
});
