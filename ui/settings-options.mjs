// The choices the settings view offers, with their labels and hints. No DOM.

import { percent } from './format.mjs';

export const LANGUAGES = Object.freeze([
  { value: 'auto', label: 'Auto-detect' },
  { value: 'en', label: 'English' },
  { value: 'es', label: 'Spanish' },
  { value: 'fr', label: 'French' },
  { value: 'de', label: 'German' },
  { value: 'it', label: 'Italian' },
  { value: 'pt', label: 'Portuguese' },
  { value: 'nl', label: 'Dutch' },
  { value: 'ru', label: 'Russian' },
  { value: 'zh', label: 'Chinese' },
  { value: 'ja', label: 'Japanese' },
  { value: 'ko', label: 'Korean' },
]);

// What the language drop-down offers while the model understands English only.
export const ENGLISH_ONLY_LANGUAGES = Object.freeze([
  { value: 'en', label: 'English (model is English-only)' },
]);

// The first entry of both device drop-downs; it stores null.
export const SYSTEM_DEFAULT = Object.freeze({ value: null, label: 'System default' });

// The microphone drop-down: "System default" and every input present. A
// stored microphone that is not present is listed too, marked, so that the
// drop-down still shows what is stored instead of an empty choice.
export function microphoneOptions(inputDevices, stored) {
  const options = [SYSTEM_DEFAULT, ...inputDevices.map((name) => ({ value: name, label: name }))];
  if (typeof stored === 'string' && stored !== '' && !inputDevices.includes(stored)) {
    options.push({ value: stored, label: `${stored} (not connected)` });
  }
  return options;
}

export const OUTPUTS = Object.freeze([
  { value: 'paste', label: 'Paste', hint: 'Pastes into the focused app (Ctrl+V). Best for most apps.' },
  { value: 'type', label: 'Type', hint: 'Types it out key by key. Use if an app ignores paste.' },
  { value: 'clipboard', label: 'Clipboard', hint: 'Copies to your clipboard only — paste it yourself.' },
]);

export const DUCKING = Object.freeze([
  { value: 'off', label: 'Leave alone', hint: 'Other apps keep playing at full volume.' },
  { value: 'mute', label: 'Mute', hint: 'Silences other apps while you dictate, then unmutes.' },
  {
    value: 'duck',
    label: 'Lower',
    hint: 'Drops other apps to a low volume while you dictate, then restores it.',
  },
]);

export const CUE_SOUNDS = Object.freeze([
  { value: 'glass', label: 'Glass', hint: 'The original soft, resonant recording tones.' },
  { value: 'click', label: 'Click', hint: 'The original short, crisp recording clicks.' },
  {
    value: 'standard',
    label: 'Standard',
    hint: 'Crisp two-note tones. Rising means recording; falling means stopped.',
  },
  {
    value: 'orbit',
    label: 'Orbit',
    hint: 'A rounded, spacey two-note pulse. Lift to record; settle to stop.',
  },
  {
    value: 'chime',
    label: 'Chime',
    hint: 'A soft musical chime. Rising means recording; falling means stopped.',
  },
]);

export const CUE_DEVICE_HINT =
  'Where the chimes play. "System default" follows the system\'s default output — if that ' +
  "isn't the device you're listening on, the cue plays where you can't hear it. Pick your " +
  'headset/speakers here. Test plays recording on, then off.';

export function hintOf(options, value) {
  return options.find((option) => option.value === value)?.hint ?? '';
}

export const DUCKING_UNAVAILABLE =
  "Has no effect here: muting or lowering other apps needs a sound server (PulseAudio or " +
  "PipeWire), and this computer isn't running one. Other apps keep playing at full volume.";

// The hint beside "Other audio while recording". `available` is false when
// the program has said that other apps' audio cannot be touched; until it has
// answered, the choice's own hint stands.
export function duckingHint(value, available) {
  if (available === false && value !== 'off') return DUCKING_UNAVAILABLE;
  return hintOf(DUCKING, value);
}

// What the hotkey field says under its button, by how the program gets the
// global hotkey (the program's hotkey_service answer, or null before it).
export function hotkeyServiceHint(service) {
  if (service?.kind === 'portal') {
    const now = service.trigger ? ` Now: ${service.trigger}.` : '';
    return `Click and press your shortcut; the desktop binds it for Zelvik Deziv, and its own ` +
      `keyboard settings can change it.${now}`;
  }
  if (service?.kind === 'none') {
    return 'This desktop gives programs no global hotkey: bind a key to ' +
      '"zelvik-deziv --toggle" in its keyboard settings.';
  }
  return 'Click and press your shortcut.';
}

// The sliders by the settings field they store: their range, their name,
// the value as the label above them shows it after the name, and as a screen
// reader says it.
export const SLIDERS = Object.freeze({
  vadSensitivity: {
    min: 0,
    max: 1,
    step: 0.05,
    name: 'VAD sensitivity',
    shown: (value) => `${percent(value)}%`,
    valueText: (value) => `${percent(value)} %`,
  },
  silenceMs: {
    min: 300,
    max: 2000,
    step: 50,
    name: 'Pause to end a phrase',
    shown: (value) => `${value} ms`,
    valueText: (value) => `${value} ms`,
  },
  cueVolume: {
    min: 0,
    max: 1,
    step: 0.05,
    name: 'Sound volume',
    shown: (value) => `${percent(value)}%`,
    valueText: (value) => `${percent(value)} %`,
  },
});

