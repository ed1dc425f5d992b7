// Texts for values the pages show. No DOM.

// The text of a command's failure: the program rejects with its message
// text; anything else is described as well as it can be.
export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}
