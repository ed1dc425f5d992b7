// The status widget: one pill with the dictation state. Drag it to move the
// window, double-click to open the dashboard, right-click for the menu. A
// problem shows in the error tone with its whole story in the tooltip, and a
// click opens the dashboard where it is mended.

import { modelLoadFailure } from './dashboard-rules.mjs';
import { speechDestinationText } from './remote-engine-rules.mjs';
import { invoke, listen, LevelMeter } from './shared.mjs';
import {
  engineErrorAfter,
  STOPPED_STATUS,
  WIDGET_DEVICE_POLL_MS,
  widgetDisplay,
  widgetMeterActive,
  widgetPollsDevices,
  widgetProblem,
} from './status-rules.mjs';

const INTRO_MS = 2800;
const HINT = 'Double-click to open the dashboard · right-click for menu';

const state = {
  status: STOPPED_STATUS,
  level: 0,
  download: null,
  engineLoading: false,
  enginePhase: null,
  engineError: null,
  // Null until the program has listed them.
  inputDevices: null,
  hotkey: null,
  downloadFailure: null,
  // Where speech goes when a server of the user's transcribes it, or null.
  destination: null,
};

const pill = document.getElementById('pill');
const label = document.getElementById('label');
const meter = new LevelMeter({ bars: 5 });
pill.append(meter.element);
let problem = null;
let pollTimer = null;

// Writes only what changed: level events arrive 12 times a second while
// dictation is on, and even the same text written again makes WebKit lay out
// and repaint the window each time.
function render() {
  problem = widgetProblem(state);
  const display = widgetDisplay({ ...state, problem });
  if (label.textContent !== display.text) label.textContent = display.text;
  if (pill.dataset.tone !== display.tone) pill.dataset.tone = display.tone;
  const hint = state.destination ? `${state.destination} · ${HINT}` : HINT;
  const title = display.tone === 'error' ? `${problem.title}\nClick to fix it.` : hint;
  if (pill.title !== title) pill.title = title;
  if (meter.element.hidden !== !display.bars) meter.element.hidden = !display.bars;
  meter.update(state.level, widgetMeterActive(display));
  pollDevices();
}

function sameList(a, b) {
  return Array.isArray(a) && Array.isArray(b) && a.length === b.length &&
    a.every((item, i) => item === b[i]);
}

function refreshDevices() {
  invoke('list_input_devices').then((names) => {
    const list = Array.isArray(names) ? names : [];
    if (sameList(list, state.inputDevices)) return;
    state.inputDevices = list;
    render();
  }, () => {});
}

function pollDevices() {
  const poll = widgetPollsDevices(state);
  if (poll && pollTimer === null) {
    pollTimer = setInterval(refreshDevices, WIDGET_DEVICE_POLL_MS);
  } else if (!poll && pollTimer !== null) {
    clearInterval(pollTimer);
    pollTimer = null;
  }
}

function on(name, change) {
  return listen(name, ({ payload }) => {
    change(payload);
    render();
  });
}

// While speech goes to another machine the tooltip says where. The settings
// come with no event of their own: they are read again with each status.
function showDestination() {
  invoke('get_config').then((settings) => {
    const destination = speechDestinationText(settings);
    if (destination === state.destination) return;
    state.destination = destination;
    render();
  }, () => {});
}

function statusArrived(status) {
  const before = state.status;
  state.status = { ...STOPPED_STATUS, ...status };
  showDestination();
  if (state.status.engineRunning) state.engineError = null;
  // Switched on or off: the microphones are looked at again at once.
  if (before.engineRunning !== state.status.engineRunning) refreshDevices();
}

function enginePhase(phase) {
  state.engineError = engineErrorAfter(state.engineError, state.enginePhase, phase, modelLoadFailure);
  state.enginePhase = phase ?? null;
  state.engineLoading = phase?.phase === 'loading';
}

function downloadFinished(outcome) {
  state.download = null;
  state.downloadFailure = outcome && outcome.ok === false
    ? { id: outcome.id, message: String(outcome.message ?? '') }
    : null;
}

const subscriptions = [
  on('voice://status', statusArrived),
  on('voice://level', (level) => (state.level = level)),
  on('voice://model-progress', (progress) => {
    state.download = progress;
    state.downloadFailure = null;
  }),
  on('voice://model-ready', downloadFinished),
  on('voice://engine-phase', enginePhase),
  on('voice://hotkey', (hotkey) => (state.hotkey = hotkey)),
  on('voice://devices', (lists) => {
    if (Array.isArray(lists?.inputs)) state.inputDevices = lists.inputs.map(String);
  }),
];
window.addEventListener('pagehide', () => {
  subscriptions.forEach((stop) => stop());
  if (pollTimer !== null) clearInterval(pollTimer);
});

showDestination();
invoke('status').then(
  (status) => {
    statusArrived(status);
    render();
  },
  () => {},
);
// An answer sent as an event meanwhile is newer than this one.
invoke('hotkey_status').then(
  (hotkey) => {
    if (state.hotkey === null && hotkey?.accelerator != null) {
      state.hotkey = hotkey;
      render();
    }
  },
  () => {},
);
refreshDevices();
render();

setTimeout(() => pill.classList.remove('intro'), INTRO_MS);

// A click that was not a drag (shared.mjs) opens the dashboard where the
// problem shown is mended; otherwise the second press of a double-click
// opens it.
pill.addEventListener('click', (event) => {
  if (event.button === 0 && event.detail === 1 && problem && pill.dataset.tone === 'error') {
    invoke('show_dashboard_at', { place: problem.place }).catch(() => {});
  }
});
pill.addEventListener('mousedown', (event) => {
  if (event.button !== 0 || event.detail !== 2) return;
  if (pill.dataset.tone === 'error') return;
  invoke('show_dashboard').catch(() => {});
});
document.addEventListener('contextmenu', (event) => {
  event.preventDefault();
  invoke('show_overlay_menu').catch(() => {});
});
