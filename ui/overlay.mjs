// The status widget: one pill with the dictation state. Drag it to move the
// window, double-click to open the dashboard, right-click for the menu.

import { speechDestinationText } from './remote-engine-rules.mjs';
import { invoke, listen, LevelMeter } from './shared.mjs';
import { STOPPED_STATUS, widgetDisplay, widgetMeterActive } from './status-rules.mjs';

const INTRO_MS = 2800;

const state = {
  status: STOPPED_STATUS,
  level: 0,
  download: null,
  engineLoading: false,
};

const pill = document.getElementById('pill');
const TOOLTIP = pill.title;
const label = document.getElementById('label');
const meter = new LevelMeter({ bars: 5 });
pill.append(meter.element);

// Writes only what changed: level events arrive 12 times a second while
// dictation is on, and even the same text written again makes WebKit lay out
// and repaint the window each time.
function render() {
  const display = widgetDisplay(state);
  if (label.textContent !== display.text) label.textContent = display.text;
  if (pill.dataset.tone !== display.tone) pill.dataset.tone = display.tone;
  if (meter.element.hidden !== !display.bars) meter.element.hidden = !display.bars;
  meter.update(state.level, widgetMeterActive(display));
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
    const title = destination ? `${destination} · ${TOOLTIP}` : TOOLTIP;
    if (pill.title !== title) pill.title = title;
  }, () => {});
}

const subscriptions = [
  on('voice://status', (status) => {
    state.status = { ...STOPPED_STATUS, ...status };
    showDestination();
  }),
  on('voice://level', (level) => (state.level = level)),
  on('voice://model-progress', (progress) => (state.download = progress)),
  on('voice://model-ready', () => (state.download = null)),
  on('voice://engine-phase', (phase) => (state.engineLoading = phase?.phase === 'loading')),
];
window.addEventListener('pagehide', () => subscriptions.forEach((stop) => stop()));

showDestination();
invoke('status').then(
  (status) => {
    state.status = { ...STOPPED_STATUS, ...status };
    render();
  },
  () => {},
);
render();

setTimeout(() => pill.classList.remove('intro'), INTRO_MS);

// A drag starts on the first press (shared.mjs); the second press of a
// double-click opens the dashboard.
pill.addEventListener('mousedown', (event) => {
  if (event.button === 0 && event.detail === 2) invoke('show_dashboard').catch(() => {});
});
document.addEventListener('contextmenu', (event) => {
  event.preventDefault();
  invoke('show_overlay_menu').catch(() => {});
});
