// The phrases the program kept because their transcription failed, as the
// Activity card lists them: reading the program's list, the texts of a row,
// and which rows show. No DOM.

import { timeText } from './format.mjs';

export const COPIED_NOTE = 'Copied to the clipboard.';
export const NOTHING_HEARD_NOTE = 'Nothing was heard in that phrase.';

// The program's list as the page keeps it: entries without a usable id are
// dropped, the rest get the fields a row reads in their expected types.
export function readPhrases(payload) {
  if (!Array.isArray(payload)) return [];
  return payload
    .filter((phrase) => typeof phrase?.id === 'string' && phrase.id !== '')
    .map(({ id, seconds, when, reason }) => ({
      id,
      seconds: Number.isFinite(seconds) ? seconds : 0,
      when: Number.isFinite(when) ? when : null,
      reason: typeof reason === 'string' ? reason : '',
    }));
}

// "1.5", and "12" rather than "12.0": one decimal where it says something.
// A phrase shorter than a tenth of a second still reads as one.
export function secondsText(seconds) {
  if (!(seconds > 0)) return '0';
  const tenths = Math.max(1, Math.round(seconds * 10));
  return tenths % 10 === 0 ? String(tenths / 10) : (tenths / 10).toFixed(1);
}

// "1.5 s phrase from 14:05", the words a row and its buttons share.
function phraseName(phrase, now) {
  const time = timeText(phrase.when, now);
  return `${secondsText(phrase.seconds)} s phrase${time ? ` from ${time}` : ''}`;
}

// The row's text before its buttons.
// The wording is the program's own, "a" before every number.
export function phraseText(phrase, now) {
  return `Couldn't transcribe a ${phraseName(phrase, now)} — `;
}

// The buttons' accessible names say which phrase they act on, since a list
// of rows would otherwise read "Retry, Discard, Retry, Discard".
export function retryLabel(phrase, now, retrying) {
  return `${retrying ? 'Retrying' : 'Retry'} the ${phraseName(phrase, now)}`;
}

export function discardLabel(phrase, now) {
  return `Discard the ${phraseName(phrase, now)}`;
}

// The note that takes the place of a phrase heard on a retry.
export function retriedNote(text) {
  return text === '' ? NOTHING_HEARD_NOTE : COPIED_NOTE;
}

// The rows the card shows: the program's list without the phrases the page
// has seen go (a discard or a retry answered before the list caught up, or a
// list sent before that), each with what the page knows of it.
// `retrying` is a Set of ids, `errors` a Map from id to a failure text.
export function visibleRows(phrases, { gone, retrying, errors }) {
  return phrases
    .filter((phrase) => !gone.has(phrase.id))
    .map((phrase) => ({
      ...phrase,
      retrying: retrying.has(phrase.id),
      error: errors.get(phrase.id) ?? null,
    }));
}

// Where the focus goes when the rows in `before` become those in `after`
// and the focus was on the row `focused`: the row that takes its place, else
// the one before it; null for none left. Undefined when that row is still
// there, and the focus stays.
export function focusAfter(before, after, focused) {
  const remaining = new Set(after);
  if (remaining.has(focused)) return undefined;
  const index = before.indexOf(focused);
  if (index < 0) return undefined;
  const next = before.slice(index + 1).find((id) => remaining.has(id));
  if (next !== undefined) return next;
  const previous = before.slice(0, index).reverse().find((id) => remaining.has(id));
  return previous ?? null;
}
