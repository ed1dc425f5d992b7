// The program's settings decoder (src/settings/config.cpp, with the language
// and custom word checks of src/audio/dictation_commands.cpp and the remote
// server's of src/engine/remote_server.cpp), mirrored so
// that the page can tell which stored field the program refuses and put it
// back to its default. The accepted values must stay those of the decoder. No DOM.

import { characters, LONGEST_CUSTOM_WORD, MOST_CUSTOM_WORDS } from './custom-words.mjs';
import { remoteCaFileProblem, remoteModelProblem, remoteUrlProblem } from './remote-engine-rules.mjs';
import { DEFAULT_SETTINGS } from './settings-store.mjs';

// How the program's answer to set_config begins when it refuses the record.
export const REFUSED_SETTINGS = 'invalid args `config` for command `set_config`: ';

const LARGEST_U32 = 2 ** 32 - 1;
const LONGEST_LANGUAGE = 32;

const text = (value) => typeof value === 'string';
const textOrNull = (value) => value === null || text(value);
const flag = (value) => typeof value === 'boolean';
// JSON carries no NaN or infinity: the page would send them as null.
const number = (value) => typeof value === 'number' && Number.isFinite(value);
const oneOf = (...names) => (value) => names.includes(value);

// The recognition server's language codes ("en", "pt-BR", "auto"); the
// program refuses anything else, since the code goes into every request.
const language = (value) =>
  text(value) && value.length <= LONGEST_LANGUAGE && /^[A-Za-z0-9-]*$/.test(value);

const customWords = (value) =>
  Array.isArray(value) &&
  value.length <= MOST_CUSTOM_WORDS &&
  value.every((word) => text(word) && characters(word) <= LONGEST_CUSTOM_WORD);

// Each rule an object with a `from` and a `to` text; other keys in it the
// program skips.
const replacements = (value) =>
  Array.isArray(value) &&
  value.every(
    (rule) =>
      rule !== null &&
      typeof rule === 'object' &&
      !Array.isArray(rule) &&
      text(rule.from) &&
      text(rule.to),
  );

// Each field the program decodes, in its declaration order, with what it takes.
const ACCEPTS = Object.freeze({
  device: textOrNull,
  mode: oneOf('push_to_talk', 'toggle', 'continuous'),
  language,
  output: oneOf('clipboard', 'paste', 'type'),
  cleanup: flag,
  vadSensitivity: number,
  silenceMs: (value) => Number.isInteger(value) && value >= 0 && value <= LARGEST_U32,
  modelId: text,
  hideWidgetWhenIdle: flag,
  ducking: oneOf('off', 'mute', 'duck'),
  playCues: flag,
  cueVolume: number,
  cueSound: oneOf('glass', 'click', 'standard', 'chime', 'orbit'),
  cueDevice: textOrNull,
  vocabulary: customWords,
  replacements,
  engineLocation: oneOf('local', 'remote'),
  // The address is checked with remoteAllowHttp, which refusedFields hands in.
  remoteUrl: (value, settings) => text(value) && remoteUrlProblem(value, settings.remoteAllowHttp === true) === null,
  remoteApi: oneOf('whisper-server', 'openai'),
  remoteModel: (value) => text(value) && remoteModelProblem(value) === null,
  remoteCaFile: (value) => text(value) && remoteCaFileProblem(value) === null,
  remoteAllowHttp: flag,
  restoreClipboard: flag,
});

// The beginnings of the refusals that name their field, checked by the
// program after decoding, so that their field is put back even where this
// page's rules would take its value.
const REASON_FIELDS = [
  ['invalid language ', 'language'],
  ['too many custom words: ', 'vocabulary'],
  ['custom word too long ', 'vocabulary'],
  ['invalid remoteUrl', 'remoteUrl'],
  ['invalid remoteModel ', 'remoteModel'],
  ['invalid remoteCaFile ', 'remoteCaFile'],
];

// Whether two settings values are the same, lists and records by content:
// a list read back from storage is another object with the same words.
export function sameValue(a, b) {
  if (a === b) return true;
  if (Array.isArray(a) || Array.isArray(b)) {
    return (
      Array.isArray(a) &&
      Array.isArray(b) &&
      a.length === b.length &&
      a.every((item, i) => sameValue(item, b[i]))
    );
  }
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') return false;
  const keys = Object.keys(a);
  return (
    keys.length === Object.keys(b).length &&
    keys.every((key) => Object.hasOwn(b, key) && sameValue(a[key], b[key]))
  );
}

// The fields of `settings` whose values the program refuses. Keys it does
// not know it skips, whatever their value.
export function refusedFields(settings) {
  return Object.keys(ACCEPTS).filter((field) => !ACCEPTS[field](settings[field], settings));
}

// What the program's refusal `error` of the record `sent` asks of `current`
// (the page's settings now, which a change may have moved on from `sent`):
// {settings, fields} with the refused fields back at their defaults, or
// {settings, fields: null} with the whole record back at the defaults when
// no field can be told. Null when `error` is no refusal of the record, or
// when nothing in `current` is left to put back.
export function repairRefusedSettings(current, sent, error) {
  if (typeof error !== 'string' || !error.startsWith(REFUSED_SETTINGS)) return null;
  const reason = error.slice(REFUSED_SETTINGS.length);
  const byReason = REASON_FIELDS.find(([start]) => reason.startsWith(start));
  const named = byReason ? [byReason[1]] : refusedFields(sent);
  if (named.length === 0) {
    const atDefaults = Object.keys(DEFAULT_SETTINGS).every((field) =>
      sameValue(current[field], DEFAULT_SETTINGS[field]),
    );
    return atDefaults ? null : { settings: { ...DEFAULT_SETTINGS }, fields: null };
  }
  // A field changed since the refused record went out is no longer the one
  // refused.
  const fields = named.filter(
    (field) =>
      sameValue(current[field], sent[field]) && !sameValue(current[field], DEFAULT_SETTINGS[field]),
  );
  if (fields.length === 0) return null;
  const settings = { ...current };
  for (const field of fields) settings[field] = DEFAULT_SETTINGS[field];
  return { settings, fields };
}

// The Activity lines that say what was put back.
export function repairLines(fields) {
  if (fields === null) return ['Settings were not valid and are back to their defaults.'];
  return fields.map((field) => `Setting "${field}" was not valid and is back to its default.`);
}
