// What the dashboard reads out to a screen reader as things change: the
// dictation state and each new transcript politely, a failure at once. No DOM.

import { widgetDisplay } from './status-rules.mjs';

// The dictation state in the widget's short words: "Recording",
// "Transcribing", "Ready", "Starting…", "Off". A download's progress is left
// out: it would be read out at every step.
export function statusAnnouncement({ status, loading }) {
  return widgetDisplay({ status, download: null, engineLoading: loading }).text;
}

export class Announcer {
  constructor() {
    // What has been said: {status, newest, failure}; null before the first look.
    this.said = null;
  }

  // `status` and `loading` as the dashboard knows them, its transcripts
  // ({id, text}, newest first) and its latest failure ({id, text} or null).
  // Returns {polite, assertive}, the texts to read out now. The first look
  // only notes what the page shows: a page that loads reads out nothing.
  next({ status, loading, transcripts, lastFailure }) {
    const now = {
      status: statusAnnouncement({ status, loading }),
      newest: transcripts[0]?.id ?? null,
      failure: lastFailure?.id ?? null,
    };
    const before = this.said;
    this.said = now;
    const polite = [];
    const assertive = [];
    if (before === null) return { polite, assertive };
    if (now.status !== before.status) polite.push(now.status);
    // Ids only grow; the entries above the newest one read, oldest first.
    // Clearing the list reads nothing.
    const fresh = transcripts.filter((entry) => before.newest === null || entry.id > before.newest);
    polite.push(...fresh.reverse().map((entry) => entry.text));
    if (now.failure !== null && now.failure !== before.failure) assertive.push(lastFailure.text);
    return { polite, assertive };
  }
}
