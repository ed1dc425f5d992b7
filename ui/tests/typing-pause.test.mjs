import assert from 'node:assert/strict';
import { test } from 'node:test';

import { TYPING_PAUSE_MS, TypingPause } from '../typing-pause.mjs';
import { FakeTimers } from './fake-program.mjs';

function pause() {
  const timers = new FakeTimers();
  const saves = [];
  const typing = new TypingPause({ timers, save: () => saves.push(timers.now) });
  return { timers, saves, typing };
}

test('edits are saved once the typing pauses', () => {
  const { timers, saves, typing } = pause();
  typing.typed();
  timers.advance(TYPING_PAUSE_MS - 1);
  typing.typed();
  timers.advance(TYPING_PAUSE_MS - 1);
  assert.deepEqual(saves, []);
  assert.equal(typing.pending, true);
  timers.advance(1);
  assert.deepEqual(saves, [2 * TYPING_PAUSE_MS - 1]);
  assert.equal(typing.pending, false);
  timers.advance(10 * TYPING_PAUSE_MS);
  assert.equal(saves.length, 1);
});

test('leaving the field saves what waits, once, and nothing when nothing waits', () => {
  const { timers, saves, typing } = pause();
  typing.flush();
  assert.deepEqual(saves, []);
  typing.typed();
  timers.advance(100);
  typing.flush();
  typing.flush();
  timers.advance(10 * TYPING_PAUSE_MS);
  assert.deepEqual(saves, [100]);
});

test('cancelled edits are not saved', () => {
  const { timers, saves, typing } = pause();
  typing.typed();
  typing.cancel();
  typing.flush();
  timers.advance(10 * TYPING_PAUSE_MS);
  assert.deepEqual(saves, []);
});
