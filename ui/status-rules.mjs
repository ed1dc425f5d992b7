// What the status widget and the dashboard's status pill say, and in which
// tone ("off", "idle", "live", "busy", "rec", "error"). No DOM.

import {
  DOWNLOAD_CANCELLED,
  hotkeyProblem,
  hotkeyTaken,
  PROBLEM_NO_MICROPHONE,
  setupBannerText,
} from './dashboard-rules.mjs';

export const STOPPED_STATUS = Object.freeze({
  armed: false,
  recording: false,
  busy: false,
  engineRunning: false,
  modelId: null,
});

export function downloadPercent(progress) {
  return progress.total > 0 ? Math.round((progress.received / progress.total) * 100) : null;
}

// The problem the widget shows, first match wins, as {text, title, place}:
// the short text on the pill, the whole story for its tooltip, and the place
// of the dashboard that mends it (see show_dashboard_at); or null.
// `engineError` is {message, model} after the engine failed or ended by
// itself (`model` when it could not load the model file), `inputDevices`
// the microphones (null until known), `hotkey` the program's last answer
// to set_hotkey ({accelerator, error}), `downloadFailure` {id, message}.
export function widgetProblem({ engineError, inputDevices, hotkey, downloadFailure }) {
  if (engineError) {
    return {
      text: 'Engine stopped',
      title: engineError.message || 'The speech engine stopped.',
      place: engineError.model ? 'model' : 'main',
    };
  }
  if (Array.isArray(inputDevices) && inputDevices.length === 0) {
    return { text: 'No microphone', title: setupBannerText(PROBLEM_NO_MICROPHONE), place: 'microphone' };
  }
  const refused = hotkey ? hotkeyProblem(hotkey.accelerator, hotkey.error) : null;
  if (refused !== null) {
    return {
      text: hotkeyTaken(hotkey.error) ? 'Hotkey taken' : 'Hotkey invalid',
      title: refused,
      place: 'hotkey',
    };
  }
  if (downloadFailure && downloadFailure.message !== DOWNLOAD_CANCELLED) {
    return { text: 'Download failed', title: `Download failed: ${downloadFailure.message}`, place: 'model' };
  }
  return null;
}

// The widget: {text, tone, bars}. `download` is the last progress payload
// (or null), `engineLoading` whether the engine is loading a model,
// `problem` what widgetProblem found. A phrase being recorded or
// transcribed still shows as such: the problem is back once it has ended.
export function widgetDisplay({ status, download, engineLoading, problem = null }) {
  if (download) {
    const percent = downloadPercent(download);
    const text = percent === null ? 'Downloading…' : `Downloading ${percent}%`;
    return { text, tone: 'busy', bars: false };
  }
  if (engineLoading) return { text: 'Starting…', tone: 'busy', bars: false };
  if (status.engineRunning) {
    if (status.busy) return { text: 'Transcribing', tone: 'busy', bars: false };
    if (status.recording) return { text: 'Recording', tone: 'rec', bars: true };
  }
  if (problem) return { text: problem.text, tone: 'error', bars: false };
  if (status.engineRunning) {
    if (status.armed) return { text: 'Ready', tone: 'live', bars: true };
    return { text: 'Ready', tone: 'idle', bars: true };
  }
  return { text: 'Off', tone: 'off', bars: false };
}

// The widget looks for microphones while it knows of none, and while
// dictation is on, when one can go.
export const WIDGET_DEVICE_POLL_MS = 3000;
export function widgetPollsDevices({ status, inputDevices }) {
  return !Array.isArray(inputDevices) || inputDevices.length === 0 || status.engineRunning === true;
}

// The engine's failure as the widget keeps it, from the phase before and
// the new one: {message, model} after an error (`model` when the engine
// could not load the model file), null once it loads or runs again, else
// `kept` as it was.
export function engineErrorAfter(kept, before, phase, modelLoadFailure) {
  if (phase?.phase === 'error') {
    return { message: String(phase.message ?? ''), model: modelLoadFailure(before, phase) !== null };
  }
  if (phase?.phase === 'loading' || phase?.phase === 'ready') return null;
  return kept;
}

// The widget's meter follows the microphone only while recording.
export function widgetMeterActive(display) {
  return display.tone === 'rec';
}

// The dashboard's pill: {text, tone}.
export function pillDisplay({ status, loading, inputDevices }) {
  if (loading) return { text: 'Starting…', tone: 'busy' };
  if (status.engineRunning) {
    if (inputDevices.length === 0) return { text: 'No microphone', tone: 'off' };
    if (status.busy) return { text: 'Transcribing…', tone: 'busy' };
    if (status.recording) return { text: 'Recording', tone: 'rec' };
    if (status.armed) return { text: 'Ready', tone: 'live' };
    return { text: 'Ready', tone: 'idle' };
  }
  return { text: 'Off', tone: 'off' };
}
