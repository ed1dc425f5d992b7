// The settings view's Recognition card: where speech is recognised, and for
// a server on another machine its address, interface, model, certificate
// authority, "Send speech unencrypted", the key and "Test connection". The
// text fields are saved when the user leaves them (or presses Enter), and
// only an address the program takes is sent; the key goes to the program
// and never into the page's storage.

import { checkBox, segmented } from './controls.mjs';
import {
  connectionTestText,
  ENGINE_LOCATIONS,
  isPlainHttp,
  isRemote,
  keyStateText,
  keyTravels,
  REMOTE_APIS,
  remoteCaFileProblem,
  remoteModelProblem,
  remoteUrlProblem,
  speechDestinationText,
} from './remote-engine-rules.mjs';
import { hintOf } from './settings-options.mjs';
import { el } from './shared.mjs';

// A text field of the settings: `problemOf(text, settings)` says what the
// program would refuse; the settings' value fills the field only when it
// changed from elsewhere. `onTyped` hears of every change of the text.
function settingsText({ model, id, field, label, type = 'text', problemOf, hintText, onTyped }) {
  const input = el('input', {
    type,
    id,
    class: 'text-input',
    spellcheck: 'false',
    autocomplete: 'off',
    'aria-describedby': `${id}-hint ${id}-problem`,
  });
  const problem = el('div', { class: 'hint field-note', id: `${id}-problem`, role: 'status' });
  let own;

  // Says what is wrong with the text typed; true when nothing is.
  function recheck() {
    const refused = problemOf(input.value.trim(), model.state.settings);
    problem.textContent = refused ?? '';
    if (refused === null) {
      input.removeAttribute('aria-invalid');
    } else {
      input.setAttribute('aria-invalid', 'true');
    }
    return refused === null;
  }

  input.addEventListener('input', () => onTyped?.());
  input.addEventListener('change', () => {
    const value = input.value.trim();
    onTyped?.();
    if (!recheck() || value === model.state.settings[field]) return;
    own = value;
    model.changeSettings({ [field]: value });
  });
  return {
    input,
    recheck,
    // The settings' value that the field leaves alone when it comes, as
    // though the field had sent it.
    adopt(value) {
      own = value;
    },
    elements: [
      el('label', { class: 'label', for: id }, label),
      input,
      el('div', { class: 'hint', id: `${id}-hint` }, hintText),
      problem,
    ],
    draw(settings) {
      if (settings[field] === own) return;
      own = settings[field];
      input.value = own;
      recheck();
    },
  };
}

export function remoteEngineCard(model) {
  const change = (fields) => model.changeSettings(fields);

  const location = segmented({
    label: 'Where speech is recognised',
    onChoose: (value) => change({ engineLocation: value }),
  });
  const address = settingsText({
    model,
    id: 'remote-url',
    field: 'remoteUrl',
    label: 'Server address',
    type: 'url',
    problemOf: (value, settings) => remoteUrlProblem(value, settings.remoteAllowHttp),
    hintText: 'The server\'s base address, such as https://gpu-box.lan:8443.',
    onTyped: () => drawUnencrypted(model.state.settings),
  });
  const unencrypted = checkBox({
    label: 'Send speech unencrypted',
    onChange: (on) => {
      const settings = model.state.settings;
      const typed = address.input.value.trim();
      const fields = { remoteAllowHttp: on };
      // A plain http address typed waits for this box: it goes with it.
      if (on && typed !== settings.remoteUrl && remoteUrlProblem(typed, true) === null) {
        fields.remoteUrl = typed;
        address.adopt(typed);
      }
      // Without the box the program refuses a plain http address: it leaves
      // the settings, and stays typed in its field to be taken back.
      if (!on && isPlainHttp(settings.remoteUrl)) {
        fields.remoteUrl = '';
        address.adopt('');
      }
      change(fields);
      address.recheck();
    },
  });
  unencrypted.input.id = 'remote-allow-http';
  unencrypted.input.setAttribute('aria-describedby', 'remote-allow-http-hint');
  const api = segmented({
    label: 'Server interface',
    onChoose: (value) => change({ remoteApi: value }),
  });
  const remoteModel = settingsText({
    model,
    id: 'remote-model',
    field: 'remoteModel',
    label: 'Model on the server',
    problemOf: (value) => remoteModelProblem(value),
    hintText: 'The name the server gives the model, such as whisper-1.',
  });
  const caFile = settingsText({
    model,
    id: 'remote-ca-file',
    field: 'remoteCaFile',
    label: 'Certificate authority (optional)',
    problemOf: (value) => remoteCaFileProblem(value),
    hintText: 'The CA certificate file of a server with certificates of your own, trusted beside the system\'s.',
  });

  const key = el('input', {
    type: 'password',
    id: 'remote-key',
    class: 'text-input',
    autocomplete: 'off',
    spellcheck: 'false',
    'aria-describedby': 'remote-key-state remote-key-hint',
  });
  const saveKey = el('button', { class: 'small', id: 'save-remote-key', type: 'button' }, 'Save key');
  const removeKey = el('button', { class: 'small', id: 'remove-remote-key', type: 'button' }, 'Remove key');
  saveKey.addEventListener('click', () => {
    const typed = key.value.trim();
    if (typed === '') return;
    // The field does not keep the key once the program has it.
    key.value = '';
    model.setRemoteKey(typed);
  });
  removeKey.addEventListener('click', () => model.setRemoteKey(''));

  const test = el('button', { class: 'small', id: 'test-remote-engine', type: 'button' }, 'Test connection');
  test.addEventListener('click', () => model.testRemoteEngine());
  const testResult = el('div', { class: 'hint', id: 'remote-test-result', role: 'status' });
  const destination = el('div', { class: 'muted', id: 'speech-destination' });
  const apiHint = el('div', { class: 'hint', id: 'remote-api-hint' });
  const keyState = el('div', { class: 'hint', id: 'remote-key-state', role: 'status' });
  const keyHint = el('div', { class: 'hint', id: 'remote-key-hint' });
  const httpHint = el(
    'div',
    { class: 'hint', id: 'remote-allow-http-hint' },
    'Anyone on the network between here and the server could listen to what you dictate.',
  );
  const unencryptedField = el('div', { class: 'field', id: 'remote-allow-http-field' }, unencrypted.element, httpHint);
  const modelField = el('div', { class: 'field', id: 'remote-model-field' }, ...remoteModel.elements);

  const remoteOnly = el(
    'div',
    { class: 'remote-only', id: 'remote-only' },
    el('div', { class: 'field' }, ...address.elements),
    unencryptedField,
    el('div', { class: 'field' }, el('div', { class: 'label', id: 'remote-api-label' }, 'Server interface'), api.element, apiHint),
    modelField,
    el('div', { class: 'field' }, ...caFile.elements),
    el(
      'div',
      { class: 'field' },
      el('label', { class: 'label', for: 'remote-key' }, 'Key (API token)'),
      el('div', { class: 'row' }, key, saveKey, removeKey),
      keyState,
      keyHint,
    ),
    el('div', { class: 'field' }, el('div', { class: 'row' }, test, destination), testResult),
  );

  const element = el(
    'section',
    { class: 'card settings-card', id: 'recognition-card', 'aria-labelledby': 'recognition-heading' },
    el('div', { class: 'card-head' }, el('h2', { id: 'recognition-heading' }, 'Recognition')),
    el('div', { class: 'field' }, location.element),
    remoteOnly,
  );
  api.element.setAttribute('aria-labelledby', 'remote-api-label');

  // Shown for a plain http address, saved or typed, or while it is ticked,
  // so that it can be unticked.
  function drawUnencrypted(settings) {
    unencryptedField.hidden =
      !isPlainHttp(settings.remoteUrl) &&
      !isPlainHttp(address.input.value.trim()) &&
      settings.remoteAllowHttp !== true;
  }

  return {
    element,
    draw(state) {
      const { settings } = state;
      location.update(ENGINE_LOCATIONS, settings.engineLocation);
      remoteOnly.hidden = !isRemote(settings);
      if (remoteOnly.hidden) return;
      address.draw(settings);
      unencrypted.update(settings.remoteAllowHttp === true);
      drawUnencrypted(settings);
      api.update(REMOTE_APIS, settings.remoteApi);
      apiHint.textContent = hintOf(REMOTE_APIS, settings.remoteApi);
      modelField.hidden = settings.remoteApi !== 'openai';
      remoteModel.draw(settings);
      caFile.draw(settings);
      keyState.textContent = keyStateText(state.remoteKey);
      keyHint.textContent =
        settings.remoteUrl !== '' && !keyTravels(settings.remoteUrl)
          ? 'The key is not sent over plain http to another machine.'
          : 'Sent only over https, or to this computer.';
      test.disabled = state.remoteTest?.running === true || settings.remoteUrl === '';
      testResult.textContent = connectionTestText(state.remoteTest) ?? '';
      destination.textContent = speechDestinationText(settings) ?? '';
    },
  };
}
