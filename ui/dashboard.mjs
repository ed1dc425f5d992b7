// The dashboard page: draws the state of DashboardModel and hands the
// controls' actions to it.

import { Announcer } from './announce-rules.mjs';
import { keyCapElements, segmented } from './controls.mjs';
import { DashboardModel, SPACE_BAR } from './dashboard-model.mjs';
import {
  hotkeyLead,
  hotkeyProblem,
  microphoneCaption,
  microphoneState,
  modelName,
  MODES,
  setupAction,
  setupBannerText,
} from './dashboard-rules.mjs';
import { timeText } from './format.mjs';
import { createSettingsView } from './settings-view.mjs';
import { appWindow, el, invoke, isShown, LevelMeter, listen } from './shared.mjs';
import { pillDisplay } from './status-rules.mjs';

const byId = (id) => document.getElementById(id);

async function copyText(text) {
  if (navigator.clipboard?.writeText) {
    try {
      await navigator.clipboard.writeText(text);
      return;
    } catch {
      // The asynchronous clipboard may be refused; the selection way below is not.
    }
  }
  const holder = el('textarea', { class: 'copy-holder', readonly: true });
  holder.value = text;
  document.body.append(holder);
  holder.select();
  const copied = document.execCommand('copy');
  holder.remove();
  if (!copied) throw new Error('the clipboard is not available');
}

const model = new DashboardModel({
  invoke,
  listen,
  storage: {
    get: (key) => localStorage.getItem(key),
    set: (key, text) => localStorage.setItem(key, text),
    remove: (key) => localStorage.removeItem(key),
  },
  showWindow: () => appWindow.show(),
  copyText,
  timers: {
    setTimeout: (fn, ms) => window.setTimeout(fn, ms),
    clearTimeout: (id) => window.clearTimeout(id),
    setInterval: (fn, ms) => window.setInterval(fn, ms),
    clearInterval: (id) => window.clearInterval(id),
  },
  onChange: (what) => (what === 'level' ? drawMeter() : drawWhenShown()),
});

const modes = segmented({ label: 'Mode', onChoose: (mode) => model.setMode(mode) });
byId('modes').append(modes.element);
const settingsView = createSettingsView(model);
byId('settings-view').append(settingsView.element);

const meter = new LevelMeter({
  bars: 9,
  gradient: true,
  className: 'status-meter',
  title: 'Microphone level',
});
byId('meter-slot').append(meter.element);

// Lists are rebuilt only when their content changed.
const drawnLists = new Map();
function listChanged(key, ...parts) {
  const previous = drawnLists.get(key);
  if (previous && previous.length === parts.length && previous.every((p, i) => p === parts[i])) {
    return false;
  }
  drawnLists.set(key, parts);
  return true;
}

// The older entries on the page by id, each as {look, element}; look tells
// whether it showed "Copied" and on which day its time was written.
let drawnEntries = new Map();

// The live regions. Each message is an element of its own, so that the
// same words twice (two equal transcripts) are read twice.
const announcer = new Announcer();
function announce({ aloud }) {
  const { state } = model;
  const said = announcer.next({
    status: state.status,
    loading: model.derived.loading,
    transcripts: state.transcripts,
    lastFailure: state.lastFailure,
  });
  if (!aloud) return;
  for (const [id, texts] of [['announce-polite', said.polite], ['announce-alert', said.assertive]]) {
    if (texts.length > 0) byId(id).replaceChildren(...texts.map((text) => el('div', {}, text)));
  }
}

// A hidden dashboard draws nothing, and draws what changed meanwhile once
// it is shown again. WebKit renders nothing of a hidden page, and a hidden
// dashboard drawn with every phrase kept growing for as long as dictation
// went on (by up to 0.2 MB a phrase with a full transcript list); drawn
// only when shown, it stays flat. Hidden, the live regions only note what
// there was to say, so that a dashboard brought back does not read out
// every transcript since.
let drawLeft = false;
function drawWhenShown() {
  if (isShown()) {
    draw();
  } else {
    drawLeft = true;
    announce({ aloud: false });
  }
}
document.addEventListener('visibilitychange', () => {
  if (!isShown() || !drawLeft) return;
  drawLeft = false;
  draw();
});

function drawMeter() {
  if (!isShown()) return;
  const { status, level } = model.state;
  meter.update(level, status.armed || status.recording);
}

function draw() {
  const { state } = model;
  const derived = model.derived;

  byId('version').textContent = state.version ? `v${state.version}` : '';
  const settingsButton = byId('settings-button');
  settingsButton.setAttribute('aria-pressed', String(state.settingsOpen));
  settingsButton.title = state.settingsOpen ? 'Back' : 'Settings';

  const pill = pillDisplay({
    status: state.status,
    loading: derived.loading,
    inputDevices: state.inputDevices,
  });
  byId('pill').dataset.tone = pill.tone;
  byId('pill').title = derived.on ? 'Turn off' : 'Turn on';
  byId('pill-text').textContent = pill.text;
  byId('loaded-model').textContent = derived.speechDestination ??
    (state.status.modelId ? modelName(state.models, state.status.modelId) : '');
  drawMeter();

  byId('engine-missing').hidden = state.enginePresent || derived.remote;
  // A view that hides with the focus in it hands the focus to the button
  // that switches the views, rather than to the page's start.
  const hiding = byId(state.settingsOpen ? 'main-view' : 'settings-view');
  const focusLost = !hiding.hidden && hiding.contains(document.activeElement);
  byId('main-view').hidden = state.settingsOpen;
  byId('settings-view').hidden = !state.settingsOpen;
  if (focusLost) settingsButton.focus();
  if (!state.settingsOpen) settingsView.stopCapturing();

  drawSetupBanner(derived.problems);
  drawHero(state, derived);
  drawTranscripts(state);
  settingsView.draw(state, derived);
  announce({ aloud: true });
}

function drawSetupBanner(problems) {
  byId('setup-banner').hidden = problems.length === 0;
  if (!listChanged('problems', ...problems)) return;
  if (problems.length > 0) {
    const action = setupAction(problems);
    byId('setup-link').textContent = `${action.label} →`;
    byId('setup-banner').title = action.label;
  }
  const text = byId('setup-text');
  if (problems.length === 1) {
    text.replaceChildren(setupBannerText(problems[0]));
  } else {
    text.replaceChildren(
      el('strong', {}, 'Finish setup to start dictating:'),
      el('ul', {}, problems.map((problem) => el('li', {}, problem))),
    );
  }
}

function drawHero(state, derived) {
  const mode = state.settings.mode;
  modes.update(MODES, mode);
  const power = byId('power');
  power.dataset.on = String(derived.on);
  power.title = derived.on ? 'Turn off' : 'Turn on';
  power.setAttribute('aria-pressed', String(derived.on));
  byId('power-text').textContent = derived.on ? 'On' : 'Off';

  const recording = state.status.recording;
  byId('mic').dataset.state = microphoneState({ on: derived.on, recording });
  byId('mic').setAttribute('aria-pressed', String(derived.on && recording === true));
  byId('caption').textContent = microphoneCaption({
    on: derived.on,
    mode,
    recording,
    busy: state.status.busy,
  });

  // A hotkey the desktop refused is not offered as a way to dictate.
  byId('hotkey-hint').hidden = hotkeyProblem(state.hotkey, state.hotkeyError) !== null;
  if (listChanged('hotkey', mode, state.hotkey)) {
    byId('hotkey-hint').replaceChildren(
      el('span', { class: 'lead' }, hotkeyLead(mode)),
      ...keyCapElements(state.hotkey),
    );
  }
}

// Shows the moment `when` in the time element `element`; one not known
// hides it.
function showTime(element, when, now) {
  const text = timeText(when, now);
  element.hidden = text === '';
  element.textContent = text;
  if (text === '') element.removeAttribute('datetime');
  else element.setAttribute('datetime', new Date(when).toISOString());
}

function drawTranscripts(state) {
  const { transcripts, copied } = state;
  const latest = transcripts[0];
  const any = latest !== undefined;
  byId('transcript-empty').hidden = any;
  byId('transcript-actions').hidden = !any;
  byId('latest').hidden = !any;
  byId('copy-latest').textContent = any && latest.id === copied ? 'Copied' : 'Copy';
  const now = Date.now();
  const day = new Date(now).toDateString();
  // The day is part of what was drawn, so that after midnight yesterday's
  // times gain their date with the next change.
  if (!listChanged('transcripts', transcripts, copied, day)) return;
  showTime(byId('latest-time'), latest?.when, now);
  byId('latest').textContent = any ? latest.text : '';
  // A new transcript moves the older entries down one place. An entry drawn
  // before is kept unless its "Copied" mark or the day changed, and only
  // what moved is touched: a phrase costs one new entry rather than the
  // whole list of up to 200 drawn again. The one with the focus keeps it.
  const older = byId('older');
  const focused = older.contains(document.activeElement) ? document.activeElement.dataset.entry : null;
  const drawn = new Map();
  const wanted = transcripts.slice(1).map((entry) => {
    const look = `${entry.id === copied}|${day}`;
    const before = drawnEntries.get(entry.id);
    const item =
      before?.look === look ? before : { look, element: olderEntryElement(entry, copied, now) };
    drawn.set(entry.id, item);
    return item.element;
  });
  drawnEntries = drawn;
  wanted.forEach((element, i) => {
    if (older.children[i] !== element) older.insertBefore(element, older.children[i] ?? null);
  });
  while (older.children.length > wanted.length) older.lastElementChild.remove();
  if (focused && !older.contains(document.activeElement)) {
    older.querySelector(`li[data-entry="${focused}"]`)?.focus();
  }
}

function olderEntryElement(entry, copied, now) {
  const time = el('time', { class: 'when' });
  showTime(time, entry.when, now);
  return el(
    'li',
    { title: 'Click to copy', tabindex: 0, 'data-entry': entry.id },
    time,
    el(
      'span',
      { class: 'transcript-text' },
      entry.id === copied ? el('span', { class: 'copied' }, 'Copied') : entry.text,
    ),
  );
}

// The controls.
byId('settings-button').addEventListener('click', () => model.toggleSettings());
byId('minimize').addEventListener('click', () => appWindow.minimize().catch(() => {}));
byId('close').addEventListener('click', () => appWindow.close().catch(() => {}));
byId('pill').addEventListener('click', () => model.powerToggle());
byId('power').addEventListener('click', () => model.powerToggle());
const setupBanner = byId('setup-banner');
// The banner leads to the place that mends its (first) problem.
const openSetup = () => model.openAt(setupAction(model.derived.problems).place);
setupBanner.addEventListener('click', openSetup);
setupBanner.addEventListener('keydown', (event) => {
  if (event.key !== 'Enter' && event.key !== ' ') return;
  // The space bar would also scroll the page.
  event.preventDefault();
  openSetup();
});

const mic = byId('mic');
mic.addEventListener('click', () => model.microphoneClicked());
mic.addEventListener('mousedown', (event) => model.microphonePressed(event.button));
mic.addEventListener('mouseup', (event) => model.microphoneReleased(event.button));
mic.addEventListener('mouseleave', () => model.pointerLeftMicrophone());
// Push-to-talk from the keyboard: held while the space bar is. The click
// that follows a space bar let go does nothing in push-to-talk, and is the
// button's own action in the other modes.
mic.addEventListener('keydown', (event) => {
  if (event.key === ' ' && !event.repeat) model.microphonePressed(SPACE_BAR);
});
mic.addEventListener('keyup', (event) => {
  if (event.key === ' ') model.microphoneReleased(SPACE_BAR);
});
// A space bar let go elsewhere never reaches the button.
mic.addEventListener('blur', () => model.microphoneReleased(SPACE_BAR));

// A transcript is copied by a click or Enter; a click that ends selecting
// part of its text leaves the selection alone.
function copyEntry(element, id) {
  const selection = window.getSelection();
  if (selection && !selection.isCollapsed && element.contains(selection.anchorNode)) return;
  model.copyTranscript(id);
}
const latest = byId('latest');
const copyLatest = () => model.copyTranscript(model.state.transcripts[0]?.id);
byId('copy-latest').addEventListener('click', copyLatest);
latest.addEventListener('click', () => copyEntry(latest, model.state.transcripts[0]?.id));
latest.addEventListener('keydown', (event) => {
  if (event.key === 'Enter') copyLatest();
});
const older = byId('older');
const olderEntry = (event) => event.target.closest?.('li[data-entry]');
older.addEventListener('click', (event) => {
  const entry = olderEntry(event);
  if (entry) copyEntry(entry, Number(entry.dataset.entry));
});
older.addEventListener('keydown', (event) => {
  const entry = olderEntry(event);
  if (entry && event.key === 'Enter') model.copyTranscript(Number(entry.dataset.entry));
});
byId('clear-transcripts').addEventListener('click', () => model.clearTranscripts());

navigator.mediaDevices?.addEventListener?.('devicechange', () => model.refreshDevices());
window.addEventListener('pagehide', () => {
  // An edit still waiting for its pause is stored before the page goes.
  settingsView.saveEdits();
  model.unload();
});

draw();
const startup = model.load();
// The end-to-end tests wait for the start-up decision before they act.
if (navigator.webdriver) Object.defineProperty(window, 'dezivStartup', { value: startup });
