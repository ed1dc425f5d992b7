// Texts for values the pages show. No DOM.

const MEGABYTE = 1024 * 1024;
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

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

const twoDigits = (n) => String(n).padStart(2, '0');

// Whether `value` is a moment a Date can hold, in milliseconds since 1970:
// a number beyond about 275,000 years either way makes an invalid Date,
// which prints as "NaN" and cannot be written as an ISO text.
export function isMoment(value) {
  return Number.isFinite(value) && !Number.isNaN(new Date(value).getTime());
}

// "14:05" for a moment of the same local day as `now`, "Dec 12, 14:05" for
// another day of the same year, "Dec 12, 2025, 14:05" before that; both in
// milliseconds since 1970. An unknown moment gives "".
export function timeText(when, now) {
  if (!isMoment(when)) return '';
  const at = new Date(when);
  const today = new Date(now);
  const clock = `${twoDigits(at.getHours())}:${twoDigits(at.getMinutes())}`;
  const sameYear = at.getFullYear() === today.getFullYear();
  if (sameYear && at.getMonth() === today.getMonth() && at.getDate() === today.getDate()) {
    return clock;
  }
  const day = `${MONTHS[at.getMonth()]} ${at.getDate()}`;
  return sameYear ? `${day}, ${clock}` : `${day}, ${at.getFullYear()}, ${clock}`;
}
