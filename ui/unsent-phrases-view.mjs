// The Activity card's rows of the phrases the program kept when their
// transcription failed, each with Retry and Discard, and the note of what
// became of the last one retried.
//
// Rows are kept by phrase and updated in place rather than drawn anew, so
// that a button keeps the focus while the list changes around it. Buttons
// that cannot act are marked aria-disabled rather than disabled: a disabled
// button drops the focus, and Retry is pressed from the keyboard.

import { el } from './shared.mjs';
import { discardLabel, focusAfter, phraseText, retryLabel } from './unsent-rules.mjs';

// `focusAway()` takes the focus when the row holding it goes and no other
// row is left.
// Texts are written only when they change: a failure written again into its
// alert would be read out again on every redraw.
function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

export function unsentPhrasesList(model, { focusAway }) {
  const list = el('ul', {
    class: 'unsent-phrases',
    id: 'unsent-phrases',
    'aria-label': 'Phrases not transcribed',
  });
  const note = el('div', { class: 'unsent-note', id: 'unsent-note', role: 'status' });
  // id -> {element, text, retry, discard, reason, error}
  const rows = new Map();
  let rowsMade = 0;
  let drawnPhrases = null;
  let drawnIds = [];
  // Where the focus went when the row holding it went: {id, onRetry, to}. A
  // refused discard brings the row back, and with it the focus, if the user
  // has not moved it since.
  let focusTaken = null;

  function makeRow(id) {
    const made = ++rowsMade;
    const reasonId = `unsent-reason-${made}`;
    const errorId = `unsent-error-${made}`;
    const button = (className, text, onclick) =>
      el(
        'button',
        {
          type: 'button',
          class: `link-button ${className}`,
          'aria-describedby': `${reasonId} ${errorId}`,
          onclick,
        },
        text,
      );
    const row = {
      text: el('span', { class: 'unsent-text' }),
      retry: button('retry-phrase', 'Retry', () => model.retryUnsentPhrase(id)),
      discard: button('discard-phrase', 'Discard', () => model.discardUnsentPhrase(id)),
      reason: el('span', { class: 'visually-hidden', id: reasonId }),
      error: el('div', { class: 'unsent-error', id: errorId, role: 'alert' }),
    };
    row.element = el(
      'li',
      { class: 'unsent-phrase', 'data-phrase': id },
      row.text,
      row.retry,
      el('span', { class: 'separator', 'aria-hidden': 'true' }, ' · '),
      row.discard,
      row.reason,
      row.error,
    );
    return row;
  }

  function updateRow(row, phrase, now) {
    row.element.title = phrase.reason;
    setText(row.text, phraseText(phrase, now));
    setText(row.reason, phrase.reason);
    setText(row.retry, phrase.retrying ? 'Retrying…' : 'Retry');
    row.retry.setAttribute('aria-label', retryLabel(phrase, now, phrase.retrying));
    row.discard.setAttribute('aria-label', discardLabel(phrase, now));
    for (const button of [row.retry, row.discard]) {
      button.setAttribute('aria-disabled', String(phrase.retrying));
    }
    setText(row.error, phrase.error ?? '');
    row.error.hidden = phrase.error === null;
  }

  function focusedRow() {
    const focused = document.activeElement;
    for (const [id, row] of rows) if (row.element.contains(focused)) return id;
    return undefined;
  }

  function drawRows(phrases) {
    const focused = focusedRow();
    const onRetry = focused !== undefined && document.activeElement === rows.get(focused).retry;
    if (focusTaken !== null && document.activeElement !== focusTaken.to) focusTaken = null;
    const ids = phrases.map((phrase) => phrase.id);
    const now = Date.now();
    const wanted = new Set(ids);
    for (const [id, row] of rows) {
      if (wanted.has(id)) continue;
      row.element.remove();
      rows.delete(id);
    }
    // Only rows out of place are moved: moving the focused one would drop
    // the focus.
    phrases.forEach((phrase, i) => {
      let row = rows.get(phrase.id);
      if (row === undefined) {
        row = makeRow(phrase.id);
        rows.set(phrase.id, row);
      }
      updateRow(row, phrase, now);
      const there = list.children[i] ?? null;
      if (there !== row.element) list.insertBefore(row.element, there);
    });
    list.hidden = phrases.length === 0;

    const target = focusAfter(drawnIds, ids, focused);
    drawnIds = ids;
    if (target !== undefined) {
      if (target === null) focusAway();
      else rows.get(target).retry.focus();
      focusTaken = { id: focused, onRetry, to: document.activeElement };
    } else if (focusTaken !== null && rows.has(focusTaken.id)) {
      const back = rows.get(focusTaken.id);
      (focusTaken.onRetry ? back.retry : back.discard).focus();
      focusTaken = null;
    }
  }

  return {
    elements: [list, note],
    draw(state) {
      if (state.unsentPhrases !== drawnPhrases) {
        drawnPhrases = state.unsentPhrases;
        drawRows(state.unsentPhrases);
      }
      setText(note, state.unsentNote ?? '');
    },
  };
}
