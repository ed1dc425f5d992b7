// The user's own words and replacements as the settings page edits them.
// The words are typed one a line and checked against the program's limits
// (src/audio/custom_words.cpp) before they are sent, since the program
// refuses the whole record over one word too many or too long; the prompt
// they make is worked out as the program does, so that the page can say
// which words the recogniser never hears. No DOM.

export const MOST_CUSTOM_WORDS = 200;
export const LONGEST_CUSTOM_WORD = 60; // characters
export const LONGEST_PROMPT = 800; // characters

// Characters as the program counts them: code points, so that "ü" or an
// emoji is one, not the two UTF-16 units a string's length would say.
export function characters(text) {
  let count = 0;
  for (const _ of text) count++;
  return count;
}

// The program's notion of blank, which is narrower than String.trim's.
const blank = (word) => /^[ \t\r\n]*$/.test(word);

const SEPARATOR = ', ';

// {text, leftOut}: the words joined with ", " in list order, blank ones
// skipped, until the next one would make the text longer than
// LONGEST_PROMPT; that one and every later one are left out, so the prompt
// keeps the list's order and the cut falls in one place.
export function recogniserPrompt(words) {
  const taken = [];
  const leftOut = [];
  let length = 0;
  for (const word of words) {
    if (blank(word)) continue;
    const added = characters(word) + (taken.length === 0 ? 0 : SEPARATOR.length);
    if (leftOut.length > 0 || length + added > LONGEST_PROMPT) {
      leftOut.push(word);
      continue;
    }
    taken.push(word);
    length += added;
  }
  return { text: taken.join(SEPARATOR), leftOut };
}

// {words, notes} of the text field's `text`: each line trimmed, blank ones
// dropped, a line longer than the program takes left out, and no more
// words than it takes. `notes` are the page's sentences about what was
// left out, of the list and of the recogniser's prompt; a line number is
// the line's place in the field, blank lines counted, as the user sees it.
export function wordsFromText(text) {
  const notes = [];
  const words = [];
  let tooMany = false;
  String(text ?? '')
    .split('\n')
    .forEach((line, index) => {
      const word = line.trim();
      if (word === '') return;
      if (characters(word) > LONGEST_CUSTOM_WORD) {
        notes.push(`Line ${index + 1} is longer than ${LONGEST_CUSTOM_WORD} characters.`);
      } else if (words.length < MOST_CUSTOM_WORDS) {
        words.push(word);
      } else {
        tooMany = true;
      }
    });
  if (tooMany) notes.push(`Only the first ${MOST_CUSTOM_WORDS} lines are used.`);
  const { leftOut } = recogniserPrompt(words);
  if (leftOut.length > 0) {
    notes.push(`Too long for the recogniser's prompt; left out: ${leftOut.join(', ')}`);
  }
  return { words, notes };
}

// What the field shows of the stored words, one a line. A stored list the
// program refuses is put back once it answers; until then anything in it
// that is not a text is passed over.
export function textFromWords(words) {
  return (Array.isArray(words) ? words : []).filter((word) => typeof word === 'string').join('\n');
}

// The "with" field of a replacement is one line, so a line break is
// written as the two characters \n. A backslash that would otherwise read
// as the start of one is written \\, so that every text, backslashes
// included, is shown in a form that reads back as itself.
export function lineBreaksFromEscapes(typed) {
  return typed.replace(/\\([n\\])/g, (_, escaped) => (escaped === 'n' ? '\n' : '\\'));
}

export function escapesFromLineBreaks(text) {
  return text.replace(/\n|\\(?=[n\\\n])/g, (found) => (found === '\n' ? '\\n' : '\\\\'));
}

// The replacements to send for the rows as typed ({from, to} of the two
// fields): a row whose "Replace" is blank stays on the page while the user
// fills it in, but is not sent, since it would match nothing.
export function replacementsFromRows(rows) {
  return rows
    .map(({ from, to }) => ({ from: from.trim(), to: lineBreaksFromEscapes(to) }))
    .filter(({ from }) => from !== '');
}

// The rows shown for the stored replacements, passing over, as the words
// do, any that is not a pair of texts.
export function rowsFromReplacements(replacements) {
  return (Array.isArray(replacements) ? replacements : [])
    .filter((rule) => typeof rule?.from === 'string' && typeof rule?.to === 'string')
    .map(({ from, to }) => ({ from, to: escapesFromLineBreaks(to) }));
}
