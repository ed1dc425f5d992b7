// The user's saved choices in the dashboard's local storage: the settings
// record, the global hotkey, and the page's own preferences (whether
// dictation starts on launch, whether transcripts are kept between runs),
// which the program never sees. Reading and writing the stored texts; no DOM.

export const CONFIG_KEY = 'zelvik-voice-config';
export const HOTKEY_KEY = 'zelvik-voice-hotkey';
export const AUTOSTART_KEY = 'zelvik-voice-autostart';
export const KEEP_HISTORY_KEY = 'zelvik-voice-keep-history';

export const DEFAULT_HOTKEY = 'F4';

export const DEFAULT_SETTINGS = Object.freeze({
  device: null,
  mode: 'toggle',
  language: 'en',
  output: 'paste',
  cleanup: true,
  vadSensitivity: 0.6,
  silenceMs: 700,
  modelId: 'small.en',
  hideWidgetWhenIdle: false,
  ducking: 'off',
  playCues: true,
  cueVolume: 1,
  cueSound: 'glass',
  cueDevice: null,
  // Frozen, since every record made from the defaults shares them: the page
  // replaces a list, it never edits one in place.
  vocabulary: Object.freeze([]),
  replacements: Object.freeze([]),
  // Recognition on this computer unless the user points the program at a
  // server of their own.
  engineLocation: 'local',
  remoteUrl: '',
  remoteApi: 'whisper-server',
  remoteModel: 'whisper-1',
  remoteCaFile: '',
  remoteAllowHttp: false,
  // Off, so that a paste leaves the clipboard as it always has unless asked.
  restoreClipboard: false,
});

// The stored record laid over the defaults, so a record saved by an older
// version gains the fields added since. Nothing stored, or anything that is
// not a JSON object, gives the defaults.
export function readSettings(text) {
  const settings = { ...DEFAULT_SETTINGS };
  if (typeof text !== 'string' || text === '') return settings;
  let stored;
  try {
    stored = JSON.parse(text);
  } catch {
    return settings;
  }
  if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) return settings;
  return Object.assign(settings, stored);
}

export function writeSettings(settings) {
  return JSON.stringify(settings);
}

// A missing or empty hotkey is the default; anything else is kept as it is,
// so a hotkey of spaces stays blank and shows as a setup problem.
export function readHotkey(text) {
  return typeof text === 'string' && text !== '' ? text : DEFAULT_HOTKEY;
}

// Only an explicit "0" turns starting on launch off.
export function readAutostart(text) {
  return text !== '0';
}

export function writeAutostart(on) {
  return on ? '1' : '0';
}

// Kept unless turned off, like starting on launch.
export function readKeepHistory(text) {
  return text !== '0';
}

export function writeKeepHistory(on) {
  return on ? '1' : '0';
}
