// What the status widget and the dashboard's status pill say, and in which
// tone ("off", "idle", "live", "busy", "rec"). No DOM.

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

// The widget: {text, tone, bars}. `download` is the last progress payload
// (or null), `engineLoading` whether the engine is loading a model.
export function widgetDisplay({ status, download, engineLoading }) {
  if (download) {
    const percent = downloadPercent(download);
    const text = percent === null ? 'Downloading…' : `Downloading ${percent}%`;
    return { text, tone: 'busy', bars: false };
  }
  if (engineLoading) return { text: 'Starting…', tone: 'busy', bars: false };
  if (status.engineRunning) {
    if (status.busy) return { text: 'Transcribing', tone: 'busy', bars: false };
    if (status.recording) return { text: 'Recording', tone: 'rec', bars: true };
    if (status.armed) return { text: 'Ready', tone: 'live', bars: true };
    return { text: 'Ready', tone: 'idle', bars: true };
  }
  return { text: 'Off', tone: 'off', bars: false };
}

// The widget's meter follows the microphone only while recording.
export function widgetMeterActive(display) {
  return display.tone === 'rec';
}

// The dashboard's pill: {text, tone}.
export function pillDisplay({ status, loading, inputDevices }) {
  if (loading) return { text: 'Starting…', tone: 'busy' };
  if (status.engineRunning) {
    if (inputDevices.length === 0) return { text: 'No mic', tone: 'off' };
    if (status.busy) return { text: 'Transcribing…', tone: 'busy' };
    if (status.recording) return { text: 'Recording', tone: 'rec' };
    if (status.armed) return { text: 'Ready', tone: 'live' };
    return { text: 'Ready', tone: 'idle' };
  }
  return { text: 'Off', tone: 'off' };
}
