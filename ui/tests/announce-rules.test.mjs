import assert from 'node:assert/strict';
import { test } from 'node:test';

import { Announcer, statusAnnouncement } from '../announce-rules.mjs';
import { STOPPED_STATUS } from '../status-rules.mjs';

const OFF = STOPPED_STATUS;
const READY = { ...OFF, engineRunning: true, armed: true };
const RECORDING = { ...READY, recording: true };
const TRANSCRIBING = { ...RECORDING, busy: true };

test('the dictation state in the words read out', () => {
  for (const [status, loading, words] of [
    [OFF, false, 'Off'],
    [OFF, true, 'Starting…'],
    [{ ...OFF, engineRunning: true }, false, 'Ready'],
    [READY, false, 'Ready'],
    [RECORDING, false, 'Recording'],
    [TRANSCRIBING, false, 'Transcribing'],
  ]) {
    assert.equal(statusAnnouncement({ status, loading }), words, JSON.stringify(status));
  }
});

test('what is read out as the dashboard changes', () => {
  const entry = (id, text) => ({ id, text, when: null });
  const failure = (id, text) => ({ id, text });
  const stored = [entry(2, 'kept two'), entry(1, 'kept one')];
  // Each step: the page's state, then what is read out politely and at once.
  const steps = [
    // Loading reads nothing, stored transcripts included.
    [{ status: OFF, transcripts: stored }, [], []],
    [{ status: OFF, transcripts: stored }, [], []],
    [{ status: OFF, loading: true, transcripts: stored }, ['Starting…'], []],
    [{ status: READY, transcripts: stored }, ['Ready'], []],
    [{ status: RECORDING, transcripts: stored }, ['Recording'], []],
    [{ status: TRANSCRIBING, transcripts: stored }, ['Transcribing'], []],
    // The state and the new transcript of one change, both.
    [{ status: READY, transcripts: [entry(3, 'Hello world.'), ...stored] },
      ['Ready', 'Hello world.'], []],
    // Two at once, oldest first; the same words again are read again.
    [{ status: READY, transcripts: [entry(5, 'again'), entry(4, 'again'), entry(3, 'Hello world.')] },
      ['again', 'again'], []],
    // A cleared list reads nothing; the next transcript is read.
    [{ status: READY, transcripts: [] }, [], []],
    [{ status: READY, transcripts: [entry(6, 'after clearing')] }, ['after clearing'], []],
    // A failure is read at once, once.
    [{ status: READY, transcripts: [entry(6, 'after clearing')],
      lastFailure: failure(1, 'Hotkey error: taken') }, [], ['Hotkey error: taken']],
    [{ status: READY, transcripts: [entry(6, 'after clearing')],
      lastFailure: failure(1, 'Hotkey error: taken') }, [], []],
    // The same words as a new failure are read again.
    [{ status: OFF, transcripts: [entry(6, 'after clearing')],
      lastFailure: failure(2, 'Hotkey error: taken') }, ['Off'], ['Hotkey error: taken']],
  ];
  const announcer = new Announcer();
  steps.forEach(([page, polite, assertive], i) => {
    const said = announcer.next({ loading: false, lastFailure: null, ...page });
    assert.deepEqual(said, { polite, assertive }, `step ${i}`);
  });
});
