import assert from 'node:assert/strict';
import { test } from 'node:test';

import { modelLoadFailure } from '../dashboard-rules.mjs';
import {
  engineErrorAfter,
  pillDisplay,
  STOPPED_STATUS,
  widgetDisplay,
  widgetMeterActive,
  widgetPollsDevices,
  widgetProblem,
} from '../status-rules.mjs';

const status = (flags) => ({ ...STOPPED_STATUS, ...flags });
const RUNNING = { engineRunning: true };

test('the widget display, first match wins', () => {
  const cases = [
    [{}, null, false, ['Off', 'off', false]],
    [RUNNING, null, false, ['Ready', 'idle', true]],
    [{ ...RUNNING, armed: true }, null, false, ['Ready', 'live', true]],
    [{ ...RUNNING, armed: true, recording: true }, null, false, ['Recording', 'rec', true]],
    [{ ...RUNNING, armed: true, recording: true, busy: true }, null, false,
      ['Transcribing', 'busy', false]],
    // Flags without a running engine say nothing.
    [{ armed: true, recording: true, busy: true }, null, false, ['Off', 'off', false]],
    [{}, null, true, ['Starting…', 'busy', false]],
    [{ ...RUNNING, recording: true }, null, true, ['Starting…', 'busy', false]],
    // A download shows through everything, recording included.
    [{ ...RUNNING, armed: true, recording: true }, { id: 'small', received: 1, total: 3 }, true,
      ['Downloading 33%', 'busy', false]],
    [{}, { id: 'small', received: 0, total: 0 }, false, ['Downloading…', 'busy', false]],
    [{}, { id: 'small', received: 5, total: 5 }, false, ['Downloading 100%', 'busy', false]],
    [{}, { id: 'small', received: 1, total: 200 }, false, ['Downloading 1%', 'busy', false]],
  ];
  for (const [flags, download, engineLoading, [text, tone, bars]] of cases) {
    const display = widgetDisplay({ status: status(flags), download, engineLoading });
    assert.deepEqual(display, { text, tone, bars }, JSON.stringify({ flags, download, engineLoading }));
    assert.equal(widgetMeterActive(display), tone === 'rec');
  }
});

test('the dashboard pill, first match wins', () => {
  const mic = ['Built-in microphone'];
  const cases = [
    [{}, false, mic, ['Off', 'off']],
    [{}, false, [], ['Off', 'off']],
    [{}, true, mic, ['Starting…', 'busy']],
    [{ ...RUNNING, armed: true, recording: true }, true, [], ['Starting…', 'busy']],
    [{ ...RUNNING, armed: true, busy: true }, false, [], ['No microphone', 'off']],
    [{ ...RUNNING, armed: true, recording: true, busy: true }, false, mic, ['Transcribing…', 'busy']],
    [{ ...RUNNING, armed: true, recording: true }, false, mic, ['Recording', 'rec']],
    [{ ...RUNNING, armed: true }, false, mic, ['Ready', 'live']],
    [RUNNING, false, mic, ['Ready', 'idle']],
  ];
  for (const [flags, loading, inputDevices, [text, tone]] of cases) {
    assert.deepEqual(pillDisplay({ status: status(flags), loading, inputDevices }), { text, tone },
      JSON.stringify({ flags, loading, inputDevices }));
  }
});

const MIC = ['Built-in microphone'];
const ENDED = 'The speech engine stopped unexpectedly (exit status 3: invalid model data)';
const TAKEN = "Couldn't register hotkey: F4 is already taken by another application";

test('the problem the widget shows, first match wins, with where it is mended', () => {
  const none = { engineError: null, inputDevices: MIC, hotkey: null, downloadFailure: null };
  const cases = [
    [{}, null],
    // Microphones not listed yet are not missing.
    [{ inputDevices: null }, null],
    [{ engineError: { message: ENDED, model: false }, inputDevices: [],
      hotkey: { accelerator: 'F4', error: TAKEN } },
      { text: 'Engine stopped', title: ENDED, place: 'main' }],
    [{ engineError: { message: ENDED, model: true } },
      { text: 'Engine stopped', title: ENDED, place: 'model' }],
    [{ inputDevices: [], hotkey: { accelerator: 'F4', error: TAKEN } },
      { text: 'No microphone', title: 'No microphone detected — connect one to start dictating.',
        place: 'microphone' }],
    [{ hotkey: { accelerator: 'F4', error: TAKEN },
      downloadFailure: { id: 'small.en', message: 'download request failed: x' } },
      { text: 'Hotkey taken', title: 'The hotkey F4 is taken by another program — choose another key.',
        place: 'hotkey' }],
    [{ hotkey: { accelerator: 'CommandOrControl+Foo', error: 'Invalid hotkey: unknown key Foo' } },
      { text: 'Hotkey invalid', title: 'The hotkey Ctrl+Foo is not valid — choose another key.',
        place: 'hotkey' }],
    // No key grabs on this desktop at all, or a hotkey taken: nothing to show.
    [{ hotkey: { accelerator: 'F4', error: "Couldn't register hotkey: no global hotkey service" } },
      null],
    [{ hotkey: { accelerator: 'F4', error: null } }, null],
    [{ downloadFailure: { id: 'small.en', message: 'download request failed: x' } },
      { text: 'Download failed', title: 'Download failed: download request failed: x', place: 'model' }],
    [{ downloadFailure: { id: 'small.en', message: 'Download cancelled.' } }, null],
  ];
  for (const [change, problem] of cases) {
    assert.deepEqual(widgetProblem({ ...none, ...change }), problem, JSON.stringify(change));
  }
});

test('a problem shows in the error tone, but never over a phrase or a download', () => {
  const problem = { text: 'Hotkey taken', title: '', place: 'hotkey' };
  const error = { text: 'Hotkey taken', tone: 'error', bars: false };
  const cases = [
    [{}, null, false, error],
    [{ ...RUNNING, armed: true }, null, false, error],
    [{ ...RUNNING, armed: true, recording: true }, null, false, { text: 'Recording', tone: 'rec', bars: true }],
    [{ ...RUNNING, busy: true }, null, false, { text: 'Transcribing', tone: 'busy', bars: false }],
    [{}, null, true, { text: 'Starting…', tone: 'busy', bars: false }],
    [{}, { id: 'small', received: 1, total: 2 }, false, { text: 'Downloading 50%', tone: 'busy', bars: false }],
  ];
  for (const [flags, download, engineLoading, shown] of cases) {
    assert.deepEqual(widgetDisplay({ status: status(flags), download, engineLoading, problem }), shown,
      JSON.stringify(flags));
  }
});

test('the engine failure the widget keeps, from phase to phase', () => {
  const loading = { modelId: 'small.en', phase: 'loading', message: null };
  const ready = { modelId: 'small.en', phase: 'ready', message: null };
  const error = { modelId: 'small.en', phase: 'error', message: ENDED };
  const kept = { message: 'earlier', model: false };
  const cases = [
    [null, loading, error, { message: ENDED, model: true }],
    [null, ready, error, { message: ENDED, model: false }],
    [kept, error, loading, null],
    [kept, loading, ready, null],
    [kept, ready, null, kept],
    [kept, ready, { phase: 'something else' }, kept],
  ];
  for (const [before, previous, phase, after] of cases) {
    assert.deepEqual(engineErrorAfter(before, previous, phase, modelLoadFailure), after,
      JSON.stringify([previous, phase]));
  }
});

test('the widget looks for microphones while it knows of none or dictation is on', () => {
  for (const [flags, inputDevices, polls] of [
    [{}, null, true], [{}, [], true], [{}, MIC, false], [RUNNING, MIC, true], [RUNNING, [], true],
  ]) {
    assert.equal(widgetPollsDevices({ status: status(flags), inputDevices }), polls,
      JSON.stringify([flags, inputDevices]));
  }
});
