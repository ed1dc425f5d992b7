// Texts for values the pages show. No DOM.

const MEGABYTE = 1024 * 1024;

// The text of a command's failure: the program rejects with its message
// text; anything else is described as well as it can be.
export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

// "123 MB" for a size in bytes; nothing or less is "0 MB".
export function sizeText(bytes) {
  if (!(bytes > 0)) return '0 MB';
  return `${Math.round(bytes / MEGABYTE)} MB`;
}

// The same for a catalog size given in megabytes.
export function megabytesText(megabytes) {
  return sizeText(megabytes * MEGABYTE);
}

// A fraction from 0 to 1 as a whole percent: 0.35 gives 35.
export function percent(fraction) {
  return Math.round(fraction * 100);
}
