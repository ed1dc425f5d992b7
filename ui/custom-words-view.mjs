// The settings view's editors of the custom words and the replacements; when
// they save and when they are filled from the settings is ListField's.

import {
  replacementsFromRows,
  rowsFromReplacements,
  textFromWords,
  wordsFromText,
} from './custom-words.mjs';
import { ListField } from './list-field.mjs';
import { sameValue } from './settings-rules.mjs';
import { el } from './shared.mjs';

export const CUSTOM_WORDS_HINT =
  'Up to 200 words or short phrases, one per line; the recogniser is told to expect them.';
export const REPLACEMENTS_HINT =
  'Whole words, any letter case; applied in order after clean-up. Write \\n for a new line.';

export function customWordsEditor(model) {
  const textarea = el('textarea', {
    id: 'custom-words',
    class: 'text-input custom-words',
    rows: 6,
    spellcheck: 'false',
    'aria-describedby': 'custom-words-hint custom-words-notes',
  });
  const notes = el('div', { class: 'field-notes', id: 'custom-words-notes', role: 'status' });

  let drawnNotes = [];
  function drawNotes() {
    const lines = wordsFromText(textarea.value).notes;
    if (sameValue(lines, drawnNotes)) return;
    drawnNotes = lines;
    notes.replaceChildren(...lines.map((line) => el('div', { class: 'hint field-note' }, line)));
  }

  const words = new ListField({
    model,
    field: 'vocabulary',
    typed: () => wordsFromText(textarea.value).words,
    show: (list) => {
      textarea.value = textFromWords(list);
      drawNotes();
    },
  });
  textarea.addEventListener('input', () => {
    drawNotes();
    words.edited();
  });
  textarea.addEventListener('blur', () => words.left());

  return {
    elements: [
      el('label', { class: 'label', for: 'custom-words' }, 'Words and phrases'),
      textarea,
      el('div', { class: 'hint', id: 'custom-words-hint' }, CUSTOM_WORDS_HINT),
      notes,
    ],
    saveEdits: () => words.left(),
    draw: (settings) => words.draw(settings),
  };
}

export function replacementsEditor(model) {
  const list = el('ol', { class: 'replacements', id: 'replacements', 'aria-label': 'Replacements' });
  const add = el(
    'button',
    { class: 'small', id: 'add-replacement', type: 'button' },
    'Add replacement',
  );
  // {from, to, remove, element} of each row, in order.
  let rows = [];
  let rowsMade = 0;

  const replacements = new ListField({
    model,
    field: 'replacements',
    typed: () =>
      replacementsFromRows(rows.map((row) => ({ from: row.from.value, to: row.to.value }))),
    show: (shown) => {
      rows = rowsFromReplacements(shown).map(makeRow);
      list.replaceChildren(...rows.map((row) => row.element));
      numberRows();
    },
  });

  // The remove buttons say which row they take away, by its place.
  function numberRows() {
    rows.forEach((row, i) => row.remove.setAttribute('aria-label', `Remove replacement ${i + 1}`));
  }

  function textInput(id, value) {
    const input = el('input', {
      type: 'text',
      id,
      class: 'text-input',
      spellcheck: 'false',
      autocomplete: 'off',
    });
    input.value = value;
    input.addEventListener('input', () => replacements.edited());
    input.addEventListener('blur', () => replacements.left());
    return input;
  }

  function makeRow({ from, to }) {
    const made = ++rowsMade;
    const row = {
      from: textInput(`replace-from-${made}`, from),
      to: textInput(`replace-to-${made}`, to),
      remove: el(
        'button',
        { class: 'small remove-replacement', type: 'button', title: 'Remove' },
        '×',
      ),
    };
    row.element = el(
      'li',
      { class: 'replacement' },
      el('label', { for: row.from.id }, 'Replace'),
      row.from,
      el('label', { for: row.to.id }, 'with'),
      row.to,
      row.remove,
    );
    row.remove.addEventListener('click', () => removeRow(row));
    return row;
  }

  // The focus goes to the row that takes the removed one's place, else the
  // one before it, else the button that adds one, so that it is never left
  // on a control that is gone.
  function removeRow(row) {
    const index = rows.indexOf(row);
    if (index < 0) return;
    rows.splice(index, 1);
    row.element.remove();
    numberRows();
    const next = rows[index] ?? rows[index - 1];
    (next ? next.from : add).focus();
    replacements.saveNow();
  }

  add.addEventListener('click', () => {
    const row = makeRow({ from: '', to: '' });
    rows.push(row);
    list.append(row.element);
    numberRows();
    // Nothing to save: a row with nothing to replace is not sent.
    row.from.focus();
  });

  return {
    elements: [
      list,
      el('div', { class: 'row' }, add),
      el('div', { class: 'hint', id: 'replacements-hint' }, REPLACEMENTS_HINT),
    ],
    saveEdits: () => replacements.left(),
    draw: (settings) => replacements.draw(settings),
  };
}
