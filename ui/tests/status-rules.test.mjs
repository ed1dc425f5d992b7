import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  pillDisplay,
  STOPPED_STATUS,
  widgetDisplay,
  widgetMeterActive,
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
    [{ ...RUNNING, armed: true, busy: true }, false, [], ['No mic', 'off']],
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
