// The transcript card's entries as the dashboard's local storage keeps them
// between runs: a JSON list of {text, when}, newest first, when in
// milliseconds since 1970. The entries' ids are not stored: they only tell
// apart the entries of one run. No DOM.

import { TRANSCRIPT_LIMIT } from './dashboard-rules.mjs';
import { isMoment } from './format.mjs';

export const HISTORY_KEY = 'zelvik-voice-history';

// As much of the stored list as is usable: an entry without text is
// dropped, one without a known moment keeps its text, and beyond the limit
// the oldest go. Nothing usable gives an empty list; a stored text never
// throws, since whatever wrote it (an older version, a full disk, a hand
// edit) must not keep the page from loading.
export function readHistory(text) {
  if (typeof text !== 'string' || text === '') return [];
  let stored;
  try {
    stored = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(stored)) return [];
  return stored
    .filter((entry) => typeof entry?.text === 'string' && entry.text !== '')
    .slice(0, TRANSCRIPT_LIMIT)
    .map(({ text, when }) => ({ text, when: isMoment(when) ? when : null }));
}

export function writeHistory(entries) {
  return JSON.stringify(entries.map(({ text, when }) => ({ text, when })));
}
