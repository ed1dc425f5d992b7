// The program's accelerator parser (src/commands/accelerator.cpp), mirrored
// so that the page can refuse a shortcut the program would refuse before it
// stores it. The names and the reasons must stay those of the parser. No DOM.

// Modifier words, matched without regard to ASCII letter case.
const MODIFIER_WORDS = new Set([
  'shift',
  'control',
  'ctrl',
  'alt',
  'option',
  'super',
  'command',
  'cmd',
  'commandorcontrol',
  'commandorctrl',
  'cmdorcontrol',
  'cmdorctrl',
]);

// Keys other than letters, digits and F1..F24, with the other names people
// give them.
const NAMED_KEYS = new Set([
  'space', 'enter', 'return', 'tab', 'escape', 'esc', 'backspace', 'delete', 'del', 'insert',
  'home', 'end', 'pageup', 'pagedown', 'up', 'down', 'left', 'right',
  '-', 'minus', '=', 'equal', ',', 'comma', '.', 'period', '/', 'slash', ';', 'semicolon',
  "'", 'quote', '[', 'bracketleft', ']', 'bracketright', '\\', 'backslash', '`', 'backquote',
  'pause', 'scrolllock', 'printscreen',
  'numpad0', 'numpad1', 'numpad2', 'numpad3', 'numpad4', 'numpad5', 'numpad6', 'numpad7',
  'numpad8', 'numpad9', 'numpadadd', 'numpadsubtract', 'numpadmultiply', 'numpaddivide',
  'numpaddecimal', 'numpadenter',
  'mediaplaypause', 'mediastop', 'mediatracknext', 'mediatrackprevious',
  'audiovolumemute', 'audiovolumeup', 'audiovolumedown',
]);

const HIGHEST_FUNCTION_KEY = 24;

// The parser lowers ASCII letters only: "Ä" stays itself and is unknown.
function lowered(text) {
  return text.replace(/[A-Z]/g, (c) => c.toLowerCase());
}

const quoted = (text) => `"${text}"`;

function isModifier(token) {
  return MODIFIER_WORDS.has(lowered(token));
}

function isKey(token) {
  const name = lowered(token);
  if (/^[a-z0-9]$/.test(name)) return true;
  // F1..F24, written without leading zeros.
  const functionKey = /^f([1-9][0-9]?)$/.exec(name);
  if (functionKey) return Number(functionKey[1]) <= HIGHEST_FUNCTION_KEY;
  return NAMED_KEYS.has(name);
}

// Why the program's parser refuses `text`, word for word, or null when it
// takes it.
export function acceleratorError(text) {
  if (text === '') return 'the hotkey is empty';
  const tokens = text.split('+');
  const keyToken = tokens.at(-1);
  if (keyToken === '') return `no key after the last "+" in ${quoted(text)}`;
  for (const token of tokens.slice(0, -1)) {
    if (token === '') return `an empty name between two "+" signs in ${quoted(text)}`;
    if (isModifier(token)) continue;
    if (isKey(token)) {
      if (isModifier(keyToken)) {
        return `the key ${quoted(token)} must come last, after the modifiers`;
      }
      return (
        `more than one key: ${quoted(token)} and ${quoted(keyToken)}; ` + 'a hotkey has exactly one'
      );
    }
    return `unknown modifier ${quoted(token)}`;
  }
  if (isModifier(keyToken)) {
    return (
      `no key after the modifiers in ${quoted(text)}; ` +
      `end it with a key, as in ${quoted(`${text}+D`)}`
    );
  }
  if (!isKey(keyToken)) return `unknown key ${quoted(keyToken)}`;
  return null;
}
