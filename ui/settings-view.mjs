// The dashboard's settings view: the Recognition, Model, Capture, Custom words,
// Replacements, General, About and Activity cards (the last with the kept
// phrases above the log lines). Built once; draw() brings every control up
// to date with the state of DashboardModel, and every control hands its
// change back to it.

import { checkBox, dropDown, segmented, slider } from './controls.mjs';
import { customWordsEditor, replacementsEditor } from './custom-words-view.mjs';
import { modelCardState, modelFileText, modelOptionText, TRANSCRIPT_LIMIT } from './dashboard-rules.mjs';
import { HotkeyCapture } from './hotkey-capture.mjs';
import { remoteEngineCard } from './remote-engine-view.mjs';
import { el } from './shared.mjs';
import { unsentPhrasesList } from './unsent-phrases-view.mjs';
import { updateButtonState, updateLine } from './update-rules.mjs';
import {
  CUE_DEVICE_HINT,
  CUE_SOUNDS,
  DUCKING,
  duckingHint,
  ENGLISH_ONLY_LANGUAGES,
  hintOf,
  hotkeyServiceHint,
  LANGUAGES,
  microphoneOptions,
  OUTPUTS,
  SLIDERS,
  SYSTEM_DEFAULT,
} from './settings-options.mjs';

// A card; its heading's id is "{id}-heading", for the controls it names.
function card(id, title, side, ...fields) {
  return el(
    'section',
    { class: 'card settings-card' },
    el('div', { class: 'card-head' }, el('h2', { id: `${id}-heading` }, title), side),
    ...fields,
  );
}

function field(labelText, ...content) {
  return el('div', { class: 'field' }, labelText ? el('div', { class: 'label' }, labelText) : null, ...content);
}

// A field whose label names the control `control`, which has an id.
function labelledField(labelText, control, ...rest) {
  return el(
    'div',
    { class: 'field' },
    el('label', { class: 'label', for: control.id }, labelText),
    control,
    ...rest,
  );
}

// The label above a slider: its name, which also names the slider, and
// the value as the page shows it.
function sliderField(idStem, control) {
  return field(
    el('span', { id: `${idStem}-label` }, el('span', { id: `${idStem}-name` }), el('span')),
    control.element,
  );
}

function drawSliderLabel(root, idStem, spec, value) {
  const label = root.querySelector(`#${idStem}-label`);
  const [name, shown] = label.children;
  if (name.textContent !== spec.name) name.textContent = spec.name;
  const rest = ` · ${spec.shown(value)}`;
  if (shown.textContent !== rest) shown.textContent = rest;
}

function hint(id) {
  return el('div', { class: 'hint', id });
}

// Draws the log's lines, newest first, into `list`, which shows `drawn`.
// New lines come in front of the ones before, so only they are drawn, and
// the oldest beyond the limit are taken away: a line costs one entry rather
// than the whole log drawn again.
function drawLogLines(list, lines, drawn) {
  const kept = (added) =>
    lines.length - added <= drawn.length &&
    lines.slice(added).every((line, i) => line === drawn[i]);
  let added = 0;
  while (added < lines.length && !kept(added)) added += 1;
  if (added === lines.length) list.replaceChildren();
  list.prepend(...lines.slice(0, added).map((line) => el('li', {}, line)));
  while (list.children.length > lines.length) list.lastElementChild.remove();
}

export function createSettingsView(model) {
  const change = (fields) => model.changeSettings(fields);
  const byId = (id) => root.querySelector(`#${id}`);

  const recognition = remoteEngineCard(model);

  // Model
  const modelPicker = dropDown({ id: 'model-picker', onChoose: (modelId) => change({ modelId }) });
  modelPicker.element.setAttribute('aria-labelledby', 'model-heading');
  modelPicker.element.setAttribute('aria-describedby', 'model-description');
  const modelState = el('div', { class: 'model-state', id: 'model-state' });
  // Without a connection: a model file fetched elsewhere, under any name.
  const modelFiles = el('div', { class: 'row' },
    el('button', { class: 'small', id: 'use-model-file', onclick: () => model.useModelFile() },
      'Use a model file…'),
    el('button', { class: 'small', id: 'open-models-folder', onclick: () => model.openModelsFolder() },
      'Open models folder'));

  // Capture
  const microphone = dropDown({ id: 'microphone', onChoose: (device) => change({ device }) });
  const hotkey = new HotkeyCapture({
    onShortcut: (accelerator) => model.setHotkey(accelerator),
    describedBy: 'hotkey-service-hint',
  });
  const language = dropDown({ id: 'language', onChoose: (value) => change({ language: value }) });
  const output = segmented({
    label: 'Output',
    describedBy: 'output-hint',
    onChoose: (value) => change({ output: value }),
  });
  const restoreClipboard = checkBox({
    label: 'Restore the clipboard after pasting',
    describedBy: 'restore-clipboard-hint',
    onChange: (on) => change({ restoreClipboard: on }),
  });
  const cleanup = checkBox({
    label: 'Clean up transcripts (strip tags, tidy whitespace)',
    onChange: (on) => change({ cleanup: on }),
  });
  const autostart = checkBox({
    label: 'Start listening on launch (stays in the tray)',
    onChange: (on) => model.setAutostart(on),
  });
  const sensitivity = slider({
    spec: SLIDERS.vadSensitivity,
    id: 'vad-sensitivity',
    labelledBy: 'sensitivity-name',
    onInput: (value) => change({ vadSensitivity: value }),
  });
  const silence = slider({
    spec: SLIDERS.silenceMs,
    id: 'silence-ms',
    labelledBy: 'silence-name',
    onInput: (value) => change({ silenceMs: value }),
  });

  // Custom words, Replacements
  const customWords = customWordsEditor(model);
  const replacements = replacementsEditor(model);

  // General
  const hideWidget = checkBox({
    label: 'Hide the status widget unless recording',
    describedBy: 'hide-widget-hint',
    onChange: (on) => change({ hideWidgetWhenIdle: on }),
  });
  const keepHistory = checkBox({
    label: 'Keep transcript history',
    describedBy: 'keep-history-hint',
    onChange: (on) => model.setKeepHistory(on),
  });
  const playCues = checkBox({
    label: 'Play a sound when recording starts and stops',
    describedBy: 'play-cues-hint',
    onChange: (on) => change({ playCues: on }),
  });
  const cueSound = dropDown({ id: 'cue-sound', onChoose: (value) => change({ cueSound: value }) });
  cueSound.element.setAttribute('aria-describedby', 'cue-sound-hint');
  const cueVolume = slider({
    spec: SLIDERS.cueVolume,
    id: 'cue-volume',
    labelledBy: 'volume-name',
    onInput: (value) => change({ cueVolume: value }),
  });
  const cueDevice = dropDown({ id: 'cue-device', onChoose: (value) => change({ cueDevice: value }) });
  cueDevice.element.setAttribute('aria-describedby', 'cue-device-hint');
  const testCue = el('button', {
    class: 'small',
    id: 'test-cue',
    'aria-describedby': 'cue-device-hint',
    onclick: () => model.testCue(),
  });
  // Whether the focus was on the cue test when it was disabled for its run:
  // a disabled button loses the focus, which comes back when it is enabled.
  let testCueHadFocus = false;
  const ducking = segmented({
    label: 'Other audio while recording',
    describedBy: 'ducking-hint',
    onChoose: (value) => change({ ducking: value }),
  });

  // About
  const updateButton = el('button', {
    class: 'small',
    id: 'update-button',
    onclick: () => (model.state.updateAvailable ? model.installUpdate() : model.checkForUpdates()),
  });
  // Whether the focus was on the update button when an install disabled it.
  let updateButtonHadFocus = false;

  // Activity. The card takes the focus when the last kept phrase goes from
  // under it; when nothing else is in it and it hides, the control above it
  // does.
  const unsentPhrases = unsentPhrasesList(model, {
    focusAway: () => (activityCard.hidden ? updateButton : activityCard).focus(),
  });

  const root = el(
    'div',
    { class: 'settings' },
    recognition.element,
    card(
      'model',
      'Model',
      el('span', { class: 'side-note' }, 'whisper.cpp · on-device'),
      field(null, modelPicker.element, hint('model-description')),
      modelState,
      field(null, modelFiles, hint('model-file-name'), hint('model-file-note')),
    ),
    card(
      'capture',
      'Capture',
      null,
      labelledField('Microphone', microphone.element),
      field(
        'Global hotkey',
        hotkey.element,
        hotkey.refusalElement,
        hint('hotkey-service-hint'),
      ),
      labelledField('Language', language.element),
      field('Output', output.element, hint('output-hint')),
      field(
        null,
        restoreClipboard.element,
        el(
          'div',
          { class: 'hint', id: 'restore-clipboard-hint' },
          'After a paste, the text you had copied before goes back on the clipboard.',
        ),
      ),
      field(null, cleanup.element),
      field(null, autostart.element),
      el(
        'div',
        { class: 'continuous-only', id: 'continuous-only' },
        el('hr'),
        sliderField('sensitivity', sensitivity),
        sliderField('silence', silence),
      ),
    ),
    card('custom-words', 'Custom words', null, field(null, ...customWords.elements)),
    card('replacements', 'Replacements', null, field(null, ...replacements.elements)),
    card(
      'general',
      'General',
      null,
      field(
        null,
        hideWidget.element,
        el(
          'div',
          { class: 'hint', id: 'hide-widget-hint' },
          "The status widget stays out of sight and only pops up while you're dictating.",
        ),
      ),
      field(
        null,
        keepHistory.element,
        el(
          'div',
          { class: 'hint', id: 'keep-history-hint' },
          `The last ${TRANSCRIPT_LIMIT} transcripts stay on the dashboard after a restart.`,
        ),
      ),
      field(
        null,
        playCues.element,
        el(
          'div',
          { class: 'hint', id: 'play-cues-hint' },
          'Distinct cues confirm when recording starts and stops.',
        ),
      ),
      el(
        'div',
        { class: 'cue-only', id: 'cue-only' },
        labelledField('Cue sound', cueSound.element, hint('cue-sound-hint')),
        sliderField('volume', cueVolume),
        el(
          'div',
          { class: 'field' },
          el('label', { class: 'label', for: cueDevice.element.id }, 'Cue output device'),
          el('div', { class: 'row' }, cueDevice.element, testCue),
          el('div', { class: 'hint', id: 'cue-device-hint' }, CUE_DEVICE_HINT),
        ),
      ),
      field('Other audio while recording', ducking.element, hint('ducking-hint')),
    ),
    card(
      'about',
      'About',
      el('span', { class: 'side-note', id: 'about-version' }),
      el('div', { class: 'row' }, updateButton, el('span', { class: 'update-text', id: 'update-text' })),
    ),
    card(
      'activity',
      'Activity',
      el('button', { class: 'small', id: 'clear-log', onclick: () => model.clearLog() }, 'Clear'),
      ...unsentPhrases.elements,
      // Focusable, so that the keyboard can scroll a long log.
      el('ol', { class: 'activity', id: 'activity', tabindex: 0, 'aria-label': 'Activity log' }),
    ),
  );
  const activityCard = root.lastElementChild;
  activityCard.id = 'activity-card';
  activityCard.setAttribute('aria-label', 'Activity');
  activityCard.tabIndex = -1;

  let drawnLog = null;
  let drawnModelState = null;
  let shownOpening = null;

  // The control that mends a problem the user was sent here for comes into
  // view with the focus, once per request.
  function showOpenedPlace(openedAt) {
    if (!openedAt || openedAt.id === shownOpening) return;
    shownOpening = openedAt.id;
    const target = {
      model: () => modelState.querySelector('button') ?? modelPicker.element,
      hotkey: () => byId('hotkey-capture'),
      microphone: () => microphone.element,
    }[openedAt.place]?.();
    if (!target) return;
    target.scrollIntoView({ block: 'center' });
    target.focus({ preventScroll: true });
  }

  function drawModelCard(state, derived) {
    const { settings, models } = state;
    modelPicker.update(
      models.map((m) => ({ value: m.id, label: modelOptionText(m) })),
      settings.modelId,
    );
    byId('model-description').textContent = derived.model?.description ?? '';
    byId('model-description').hidden = !derived.model?.description;
    byId('model-file-name').textContent = modelFileText(derived.model);
    byId('model-file-note').textContent = state.modelFileNote;
    byId('model-file-note').hidden = !state.modelFileNote;

    const shown = modelCardState({
      models,
      modelId: settings.modelId,
      download: state.download,
      loadingThisModel: derived.loadingThisModel,
      // With the remote engine no model of this card is loaded.
      on: derived.on && !derived.remote,
      loadedModel: state.status.modelId,
      downloadFailure: state.downloadFailure,
      loadFailure: state.loadFailure,
    });
    const signature = JSON.stringify(shown);
    if (signature === drawnModelState) return;
    drawnModelState = signature;
    // The focus on a button of the card goes to the button that takes its
    // place ("Download" becomes "Cancel", then "Delete download"), else to
    // the drop-down above, never to the page's start.
    const hadFocus = modelState.contains(document.activeElement);
    drawModelState(shown);
    if (hadFocus && !modelState.contains(document.activeElement)) {
      (modelState.querySelector('button') ?? modelPicker.element).focus();
    }
  }

  function drawModelState(shown) {
    if (shown.kind === 'downloading') {
      modelState.replaceChildren(
        el(
          'div',
          {
            class: 'progress',
            role: 'progressbar',
            'aria-valuemin': 0,
            'aria-valuemax': 100,
            'aria-valuenow': shown.percent,
            'aria-labelledby': 'model-progress-text',
          },
          el('div', { class: 'fill', style: `width: ${shown.percent}%` }),
        ),
        el('div', { class: 'row' },
          el('span', { class: 'hint', id: 'model-progress-text' }, shown.text),
          el('button', { class: 'small', id: 'cancel-download', onclick: () => model.cancelDownload() },
            'Cancel')),
      );
    } else if (shown.kind === 'loading') {
      modelState.replaceChildren(
        el(
          'div',
          {
            class: 'progress indeterminate',
            role: 'progressbar',
            'aria-labelledby': 'model-progress-text',
          },
          el('div', { class: 'fill' }),
        ),
        el(
          'div',
          { class: 'hint', id: 'model-progress-text' },
          'Loading the model into memory… the first start can take a few seconds.',
        ),
      );
    } else if (shown.kind === 'failed') {
      modelState.replaceChildren(
        el('div', { class: 'row' },
          el('span', { class: 'failure', id: 'model-failure' }, shown.text),
          el('button', { class: 'small', id: 'retry-download', onclick: () => model.downloadModel() },
            'Retry')),
      );
    } else if (shown.kind === 'unloadable') {
      modelState.replaceChildren(
        el('div', { class: 'failure', id: 'model-failure', title: shown.detail }, shown.text),
        el('div', { class: 'row' },
          el('button', { class: 'small', id: 'delete-model', onclick: () => model.deleteModel() },
            'Delete download')),
      );
    } else if (shown.kind === 'missing') {
      modelState.replaceChildren(
        el('div', { class: 'row' },
          el('button', { class: 'primary', id: 'download-model', onclick: () => model.downloadModel() },
            'Download'),
          el('span', { class: 'hint' }, 'Required before dictating.')),
      );
    } else if (shown.kind === 'downloaded') {
      modelState.replaceChildren(
        el('div', { class: 'row' },
          el('button', { class: 'small', id: 'delete-model', onclick: () => model.deleteModel() },
            'Delete download'),
          el('span', { class: 'muted' }, shown.text)),
      );
    } else {
      modelState.replaceChildren();
    }
  }

  function drawCaptureCard(state, derived) {
    const { settings } = state;
    microphone.update(microphoneOptions(state.inputDevices, settings.device), settings.device);
    hotkey.update(state.hotkey);
    byId('hotkey-service-hint').textContent = hotkeyServiceHint(state.hotkeyService);
    if (derived.englishOnly) {
      language.update(ENGLISH_ONLY_LANGUAGES, 'en', { disabled: true });
    } else {
      language.update(LANGUAGES, settings.language);
    }
    output.update(OUTPUTS, settings.output);
    byId('output-hint').textContent = hintOf(OUTPUTS, settings.output);
    restoreClipboard.update(settings.restoreClipboard === true);
    cleanup.update(settings.cleanup === true);
    autostart.update(state.autostart);

    byId('continuous-only').hidden = settings.mode !== 'continuous';
    drawSliderLabel(root, 'sensitivity', SLIDERS.vadSensitivity, settings.vadSensitivity);
    sensitivity.update(settings.vadSensitivity);
    drawSliderLabel(root, 'silence', SLIDERS.silenceMs, settings.silenceMs);
    silence.update(settings.silenceMs);
  }

  function drawGeneralCard(state) {
    const { settings } = state;
    hideWidget.update(settings.hideWidgetWhenIdle === true);
    keepHistory.update(state.keepHistory);
    playCues.update(settings.playCues === true);
    byId('cue-only').hidden = settings.playCues !== true;
    cueSound.update(CUE_SOUNDS, settings.cueSound);
    byId('cue-sound-hint').textContent = hintOf(CUE_SOUNDS, settings.cueSound);
    drawSliderLabel(root, 'volume', SLIDERS.cueVolume, settings.cueVolume);
    cueVolume.update(settings.cueVolume);
    cueDevice.update(
      [SYSTEM_DEFAULT, ...state.outputDevices.map((name) => ({ value: name, label: name }))],
      settings.cueDevice,
    );
    if (state.cueTestRunning && !testCue.disabled) {
      testCueHadFocus = document.activeElement === testCue;
    }
    testCue.disabled = state.cueTestRunning;
    testCue.textContent = state.cueTestRunning ? 'Playing...' : 'Test on / off';
    if (!state.cueTestRunning && testCueHadFocus) {
      testCueHadFocus = false;
      const focused = document.activeElement;
      if (focused === null || focused === document.body) testCue.focus();
    }
    ducking.update(DUCKING, settings.ducking);
    byId('ducking-hint').textContent = duckingHint(settings.ducking, state.duckingAvailable);
  }

  function drawAboutCard(state) {
    byId('about-version').textContent = `Zelvik Deziv ${state.version ? `v${state.version}` : ''}`;
    const shown = updateButtonState(state);
    // A disabled button loses the focus; it comes back when the button does.
    if (shown.disabled && !updateButton.disabled) {
      updateButtonHadFocus = document.activeElement === updateButton;
    }
    updateButton.textContent = shown.text;
    updateButton.disabled = shown.disabled;
    updateButton.classList.toggle('primary', shown.primary);
    updateButton.hidden = shown.hidden;
    if (!shown.disabled && updateButtonHadFocus) {
      updateButtonHadFocus = false;
      const focused = document.activeElement;
      if (!shown.hidden && (focused === null || focused === document.body)) updateButton.focus();
    }
    byId('update-text').textContent = updateLine(state);
  }

  function drawActivityCard(state) {
    activityCard.hidden =
      state.log.length === 0 && state.unsentPhrases.length === 0 && state.unsentNote === null;
    unsentPhrases.draw(state);
    if (state.log === drawnLog) return;
    drawLogLines(byId('activity'), state.log, drawnLog ?? []);
    drawnLog = state.log;
  }

  return {
    element: root,
    stopCapturing: () => hotkey.stop(),
    // Saves what is typed in the text fields now rather than after the pause.
    saveEdits() {
      customWords.saveEdits();
      replacements.saveEdits();
    },
    draw(state, derived) {
      recognition.draw(state);
      drawModelCard(state, derived);
      drawCaptureCard(state, derived);
      customWords.draw(state.settings);
      replacements.draw(state.settings);
      drawGeneralCard(state);
      drawAboutCard(state);
      drawActivityCard(state);
      if (state.settingsOpen) showOpenedPlace(state.openedAt);
    },
  };
}
