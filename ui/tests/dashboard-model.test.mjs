import assert from 'node:assert/strict';
import { test } from 'node:test';

import { DashboardModel, SPACE_BAR } from '../dashboard-model.mjs';
import { AUTOSTART_KEY, CONFIG_KEY, DEFAULT_SETTINGS, HOTKEY_KEY } from '../settings-store.mjs';
import { modelName } from '../dashboard-rules.mjs';
import { CATALOG, catalogWith, FakeProgram, settle } from './fake-program.mjs';

const ARMED = { armed: true, recording: false, busy: false, engineRunning: true, modelId: 'base.en' };

async function loaded(program, stored = {}) {
  for (const [key, text] of Object.entries(stored)) program.store.set(key, text);
  const model = new DashboardModel(program.dependencies);
  await model.load();
  await settle();
  return model;
}

test('start-up check: what a load decides', async (t) => {
  const cases = [
    {
      name: 'first run downloads the stored model and stays in the tray',
      answers: {},
      expect: { download: ['small.en'], shown: 0, starts: [], settingsOpen: false,
        log: ['First run — downloading Accurate (small.en)…'] },
    },
    {
      name: 'a download that cannot start brings the settings forward',
      answers: { download_model: () => { throw 'no models folder'; } },
      expect: { download: ['small.en'], shown: 1, starts: [], settingsOpen: true,
        log: ['Download failed to start: no models folder', 'First run — downloading Accurate (small.en)…'] },
    },
    {
      name: 'with start on launch off and no model the window comes forward',
      stored: { [AUTOSTART_KEY]: '0' },
      expect: { download: [], shown: 1, starts: [], settingsOpen: false, log: [] },
    },
    {
      name: 'without the engine nothing is downloaded or started',
      answers: { engine_binary_present: false },
      expect: { download: [], shown: 1, starts: [], settingsOpen: false, log: [] },
    },
    {
      name: 'an unanswered engine check counts as no engine',
      answers: { engine_binary_present: () => { throw 'gone'; } },
      expect: { download: [], shown: 1, starts: [], settingsOpen: false, log: [] },
    },
    {
      name: 'another downloaded model is chosen and started',
      answers: { list_models: catalogWith('base.en', 'small') },
      expect: { download: [], shown: 0, starts: ['base.en'], settingsOpen: false, modelId: 'base.en',
        log: ['Ready — Balanced (base.en) loaded, listening.'] },
    },
    {
      name: 'the stored model wins over others when it is downloaded',
      answers: { list_models: catalogWith('base.en', 'small.en') },
      expect: { download: [], shown: 0, starts: ['small.en'], settingsOpen: false,
        log: ['Ready — Accurate (small.en) loaded, listening.'] },
    },
    {
      name: 'with start on launch off another model is chosen but not started',
      stored: { [AUTOSTART_KEY]: '0' },
      answers: { list_models: catalogWith('tiny.en') },
      expect: { download: [], shown: 1, starts: [], settingsOpen: false, modelId: 'tiny.en', log: [] },
    },
    {
      name: 'dictation already on is left alone',
      answers: { list_models: catalogWith('small.en'), status: ARMED },
      expect: { download: [], shown: 0, starts: [], settingsOpen: false, log: [] },
    },
    {
      name: 'a failed start brings the window forward',
      answers: {
        list_models: catalogWith('small.en'),
        start_engine: () => { throw 'whisper-server did not become ready in time.'; },
      },
      expect: { download: [], shown: 1, starts: ['small.en'], settingsOpen: false,
        log: ['Auto-start skipped: whisper-server did not become ready in time.'] },
    },
    {
      name: 'settings the program refuses end the automatic start',
      answers: { list_models: catalogWith('small.en'), set_config: () => { throw 'missing field `mode`'; } },
      expect: { download: [], shown: 1, starts: [], settingsOpen: false,
        log: ['Auto-start skipped: missing field `mode`'] },
    },
  ];
  for (const { name, answers, stored, expect } of cases) {
    await t.test(name, async () => {
      const program = new FakeProgram(answers);
      const model = await loaded(program, stored);
      assert.deepEqual(program.called('download_model').map((a) => a.id), expect.download);
      assert.deepEqual(program.called('start_engine').map((a) => a.modelId), expect.starts);
      assert.equal(program.shown, expect.shown);
      assert.equal(model.state.settingsOpen, expect.settingsOpen);
      assert.deepEqual(model.state.log, expect.log);
      if (expect.starts.length && !expect.log[0].startsWith('Auto-start skipped')) {
        assert.deepEqual(program.names().slice(-3), ['set_config', 'start_engine', 'start_listening']);
      }
      if (expect.modelId) {
        assert.equal(model.state.settings.modelId, expect.modelId);
        assert.equal(JSON.parse(program.store.get(CONFIG_KEY)).modelId, expect.modelId);
        assert.equal(program.called('set_config').at(-1).config.modelId, expect.modelId);
      }
    });
  }
});

test('on load the stored settings and hotkey reach the program', async () => {
  const program = new FakeProgram();
  await loaded(program, {
    [CONFIG_KEY]: JSON.stringify({ mode: 'continuous', modelId: 'small' }),
    [HOTKEY_KEY]: 'CommandOrControl+Shift+D',
    [AUTOSTART_KEY]: '0',
  });
  assert.deepEqual(program.called('set_config')[0].config,
    { ...DEFAULT_SETTINGS, mode: 'continuous', modelId: 'small' });
  assert.deepEqual(program.called('set_hotkey'), [{ accelerator: 'CommandOrControl+Shift+D' }]);
  for (const name of ['get_app_version', 'engine_binary_present', 'list_models',
    'list_input_devices', 'list_output_devices', 'ducking_available', 'status']) {
    assert.ok(program.names().includes(name), name);
  }
});

test('a finished first-run download starts dictation; a failed one asks for setup', async () => {
  const program = new FakeProgram();
  const model = await loaded(program);
  program.emit('voice://model-progress', { id: 'small.en', received: 10, total: 100 });
  assert.deepEqual(model.derived.problems, []);
  model.openSettings();
  program.answers.list_models = catalogWith('small.en');
  program.emit('voice://model-ready', { id: 'small.en', ok: true, message: 'Download complete.' });
  await settle();
  assert.equal(model.state.download, null);
  assert.equal(model.state.settingsOpen, false);
  assert.deepEqual(program.called('start_engine'), [{ modelId: 'small.en' }]);
  assert.deepEqual(model.state.log.slice(0, 2),
    ['Ready — Accurate (small.en) loaded, listening.', 'Model Accurate (small.en) downloaded.']);
  assert.ok(model.state.models.find((m) => m.id === 'small.en').downloaded);

  // Only the first-run download starts anything, and only once.
  program.emit('voice://model-ready', { id: 'small.en', ok: true, message: 'Download complete.' });
  await settle();
  assert.equal(program.called('start_engine').length, 1);

  const failing = new FakeProgram({ start_engine: () => { throw 'should not start'; } });
  const second = await loaded(failing);
  failing.emit('voice://model-ready', { id: 'small.en', ok: false, message: 'download request failed: refused' });
  await settle();
  assert.equal(failing.shown, 1);
  assert.equal(second.state.settingsOpen, true);
  assert.equal(second.state.log[0], 'Download failed: download request failed: refused');
  assert.equal(failing.called('start_engine').length, 0);
});

test('a download can be cancelled, and its end is logged as such', async () => {
  const program = new FakeProgram();
  const model = await loaded(program);
  await model.cancelDownload();
  assert.deepEqual(program.called('cancel_download'), [], 'nothing to cancel');

  program.emit('voice://model-progress', { id: 'small.en', received: 10, total: 100 });
  await model.cancelDownload();
  assert.deepEqual(program.called('cancel_download'), [{ id: 'small.en' }]);
  program.emit('voice://model-ready', { id: 'small.en', ok: false, message: 'Download cancelled.' });
  await settle();
  assert.equal(model.state.download, null);
  assert.equal(model.state.log[0], 'Download cancelled.');
  assert.equal(program.called('start_engine').length, 0);

  // A cancel that comes after the end says why it did nothing.
  const late = new FakeProgram({ cancel_download: () => { throw 'no download of `small.en` is running'; } });
  const other = await loaded(late);
  late.emit('voice://model-progress', { id: 'small.en', received: 10, total: 100 });
  await other.cancelDownload();
  assert.equal(other.state.log[0], 'no download of `small.en` is running');
});

test('a failed automatic start after a first-run download is logged', async () => {
  const program = new FakeProgram({ start_listening: () => { throw 'No microphone found.'; } });
  const model = await loaded(program);
  program.emit('voice://model-ready', { id: 'small.en', ok: true, message: 'Download complete.' });
  await settle();
  assert.equal(model.state.log[0], 'Auto-start failed: No microphone found.');
});

test('automatic starts run one at a time', async () => {
  let release;
  const program = new FakeProgram({
    list_models: catalogWith('small.en'),
    start_engine: () => new Promise((resolve) => { release = resolve; }),
  });
  program.store.set(AUTOSTART_KEY, '0');
  const model = await loaded(program);
  const first = model.autoStart('small.en');
  await settle();
  await model.autoStart('small.en');
  release(null);
  await first;
  assert.equal(program.called('start_engine').length, 1);
  assert.equal(model.state.log[0], 'Ready — Accurate (small.en) loaded, listening.');
  program.answers.start_engine = null;
  await model.autoStart('small.en');
  assert.equal(program.called('start_engine').length, 2);
});

test('events update the page, newest first, within the limits', async () => {
  const program = new FakeProgram({ list_models: catalogWith('small.en'), status: ARMED });
  const model = await loaded(program);
  for (let i = 1; i <= 201; i++) program.emit('voice://transcript', `phrase ${i}`);
  for (let i = 1; i <= 41; i++) program.emit('voice://log', `line ${i}`);
  assert.equal(model.state.transcripts.length, 200);
  assert.equal(model.state.transcripts[0].text, 'phrase 201');
  assert.equal(model.state.transcripts.at(-1).text, 'phrase 2');
  assert.equal(model.state.log.length, 40);
  assert.equal(model.state.log[0], 'line 41');
  assert.equal(model.state.log.at(-1), 'line 2');

  program.emit('voice://engine-phase', { modelId: 'small.en', phase: 'error', message: null });
  assert.equal(model.state.log[0], 'Engine failed to start: unknown error');
  program.emit('voice://engine-phase', { modelId: 'small.en', phase: 'error', message: 'bad model' });
  assert.equal(model.state.log[0], 'Engine failed to start: bad model');
  program.emit('voice://engine-phase', { modelId: 'small.en', phase: 'loading', message: null });
  assert.deepEqual([model.derived.loading, model.derived.loadingThisModel], [true, true]);

  program.emit('voice://status', { ...ARMED, recording: true });
  assert.equal(model.state.status.recording, true);
  model.openSettings();
  program.emit('voice://open-dashboard', null);
  assert.equal(model.state.settingsOpen, false);

  model.unload();
  program.emit('voice://log', 'after unload');
  assert.equal(model.state.log[0], 'Engine failed to start: bad model');
});

test('the dashboard opens at the place a problem is mended', async () => {
  const program = new FakeProgram({ list_models: catalogWith('small.en') });
  program.store.set(AUTOSTART_KEY, '0');
  const model = await loaded(program);
  const opened = [];
  for (const request of [{ place: 'hotkey' }, { place: 'hotkey' }, { place: 'model' },
    { place: 'microphone' }, { place: 'main' }, null, { place: 'elsewhere' }]) {
    model.openSettings();
    program.emit('voice://open-dashboard', request);
    opened.push([model.state.settingsOpen, model.state.openedAt?.place ?? null]);
  }
  assert.deepEqual(opened, [[true, 'hotkey'], [true, 'hotkey'], [true, 'model'],
    [true, 'microphone'], [false, 'microphone'], [false, 'microphone'], [false, 'microphone']]);
  // The same place asked for twice is a new request each time.
  assert.equal(model.state.openedAt.id, 4);
});

test('a failed download stays on its model card until the next attempt of that model', async () => {
  const program = new FakeProgram({ list_models: catalogWith() });
  program.store.set(AUTOSTART_KEY, '0');
  const model = await loaded(program);
  const failed = { id: 'small.en', ok: false, message: 'download request failed: Could not resolve host: x' };
  program.emit('voice://model-ready', failed);
  assert.deepEqual(model.state.downloadFailure, { id: 'small.en', message: failed.message });
  assert.equal(model.state.log[0], `Download failed: ${failed.message}`);
  // Another model's progress leaves it; this model's next attempt clears it.
  program.emit('voice://model-progress', { id: 'tiny.en', received: 1, total: 2 });
  assert.equal(model.state.downloadFailure?.id, 'small.en');
  program.emit('voice://model-progress', { id: 'small.en', received: 0, total: 0 });
  assert.equal(model.state.downloadFailure, null);
  // A download the user stopped is no failure.
  program.emit('voice://model-ready', failed);
  program.emit('voice://model-ready', { id: 'small.en', ok: false, message: 'Download cancelled.' });
  assert.equal(model.state.downloadFailure, null);
  assert.equal(model.state.log[0], 'Download cancelled.');
});

test('a model file the engine cannot load is kept until it loads or goes', async () => {
  const program = new FakeProgram({ list_models: catalogWith('small.en'), delete_model: null });
  program.store.set(AUTOSTART_KEY, '0');
  const model = await loaded(program);
  const ended = 'The speech engine stopped unexpectedly (exit status 3: invalid model data)';
  const phase = (name, message = null) => program.emit('voice://engine-phase',
    { modelId: 'small.en', phase: name, message });
  phase('loading');
  phase('error', ended);
  assert.deepEqual(model.state.loadFailure, { modelId: 'small.en', message: ended });
  assert.equal(model.state.log[0], `Engine failed to start: ${ended}`);
  // Tried again: kept while loading, gone once it is ready.
  phase('loading');
  assert.deepEqual(model.state.loadFailure, { modelId: 'small.en', message: ended });
  phase('ready');
  assert.equal(model.state.loadFailure, null);
  // Or the file is deleted.
  phase('loading');
  phase('error', ended);
  await model.deleteModel();
  assert.equal(model.state.loadFailure, null);
  assert.deepEqual(program.called('delete_model'), [{ id: 'small.en' }]);
});

test('an English-only model sets the language to English', async () => {
  const program = new FakeProgram({ list_models: catalogWith('small', 'base.en') });
  program.store.set(AUTOSTART_KEY, '0');
  program.store.set(CONFIG_KEY, JSON.stringify({ modelId: 'small', language: 'fr' }));
  const model = await loaded(program);
  assert.equal(model.state.settings.language, 'fr');
  await model.changeSettings({ modelId: 'base.en' });
  assert.equal(model.state.settings.language, 'en');
  assert.equal(JSON.parse(program.store.get(CONFIG_KEY)).language, 'en');
  assert.deepEqual(program.called('set_config').at(-1).config,
    { ...DEFAULT_SETTINGS, modelId: 'base.en', language: 'en' });
});

test('a stored record the program refuses is repaired on load, so later changes go through',
  async (t) => {
    const REFUSED = 'invalid args `config` for command `set_config`: ';
    const MODES = 'expected one of `push_to_talk`, `toggle`, `continuous`';
    // The program's checks, in the order it makes them.
    const refusal = ({ config }) => {
      if (!['push_to_talk', 'toggle', 'continuous'].includes(config.mode)) {
        return `unknown variant \`${config.mode}\`, ${MODES}`;
      }
      if (!(config.silenceMs >= 0)) {
        return `invalid value: integer \`${config.silenceMs}\`, expected u32`;
      }
      if (config.modelId === 'retired') return 'a rule the page does not know';
      if (/\s/.test(config.language)) return `invalid language \`${config.language}\``;
      if (config.vocabulary.length > 200) {
        return `too many custom words: ${config.vocabulary.length} (at most 200)`;
      }
      return null;
    };
    const kept = { modelId: 'small', device: 'USB Mic', cleanup: false };
    const cases = [
      {
        name: 'a language the program now refuses',
        stored: { ...kept, language: 'x y' },
        repaired: { ...DEFAULT_SETTINGS, ...kept },
        log: ['Setting "language" was not valid and is back to its default.'],
      },
      {
        name: 'more custom words than the program takes',
        stored: { ...kept, vocabulary: Array(201).fill('word') },
        repaired: { ...DEFAULT_SETTINGS, ...kept },
        log: ['Setting "vocabulary" was not valid and is back to its default.'],
      },
      {
        name: 'a mode an older version allowed',
        stored: { ...kept, mode: 'Toggle' },
        repaired: { ...DEFAULT_SETTINGS, ...kept },
        log: ['Setting "mode" was not valid and is back to its default.'],
      },
      {
        name: 'every field the page finds refused, at once',
        stored: { ...kept, mode: 'Hold', silenceMs: -5, language: 'x y' },
        repaired: { ...DEFAULT_SETTINGS, ...kept },
        log: ['Setting "silenceMs" was not valid and is back to its default.',
          'Setting "language" was not valid and is back to its default.',
          'Setting "mode" was not valid and is back to its default.'],
      },
      {
        name: 'a refusal the page cannot place resets the whole record',
        stored: { ...kept, mode: 'Hold', modelId: 'retired' },
        repaired: DEFAULT_SETTINGS,
        log: ['Settings were not valid and are back to their defaults.',
          'Setting "mode" was not valid and is back to its default.'],
      },
    ];
    for (const { name, stored, repaired, log } of cases) {
      await t.test(name, async () => {
        const program = new FakeProgram({
          list_models: catalogWith('small', 'small.en'),
          set_config: (args) => {
            const reason = refusal(args);
            if (reason !== null) throw REFUSED + reason;
            return null;
          },
        });
        const model = await loaded(program, { [CONFIG_KEY]: JSON.stringify(stored) });
        assert.deepEqual(model.state.settings, repaired);
        assert.deepEqual(JSON.parse(program.store.get(CONFIG_KEY)), repaired);
        assert.deepEqual(model.state.log,
          [`Ready — ${modelName(CATALOG, repaired.modelId)} loaded, listening.`, ...log]);
        assert.deepEqual(program.called('start_engine'), [{ modelId: repaired.modelId }]);

        await model.changeSettings({ output: 'type' });
        assert.deepEqual(program.called('set_config').at(-1).config,
          { ...repaired, output: 'type' });
        assert.equal(model.state.log.length, log.length + 1);
      });
    }
  });

test('an automatic start on load waits for the stored record to be repaired', async () => {
  const refused = 'invalid args `config` for command `set_config`: invalid language `x y`';
  let answerFirst;
  const program = new FakeProgram({
    list_models: catalogWith('small'),
    set_config: ({ config }) => {
      if (config.language !== 'x y') return null;
      // The first answer is slow; later ones are the program's at once.
      if (answerFirst) throw refused;
      return new Promise((resolve, reject) => { answerFirst = () => reject(refused); });
    },
  });
  program.store.set(CONFIG_KEY, JSON.stringify({ modelId: 'small', language: 'x y' }));
  const model = new DashboardModel(program.dependencies);
  const startup = model.load();
  await settle();
  assert.deepEqual(program.called('start_engine'), []);
  answerFirst();
  await startup;
  const sent = program.names().filter((name) => name === 'set_config' || name === 'start_engine');
  assert.deepEqual(sent, ['set_config', 'set_config', 'set_config', 'start_engine']);
  assert.equal(program.called('set_config').at(-1).config.language, 'en');
  assert.equal(model.state.log[0], 'Ready — Multilingual (small) loaded, listening.');
});

test('a refused settings change is logged', async () => {
  const program = new FakeProgram({ list_models: catalogWith('small.en'), status: ARMED });
  const model = await loaded(program);
  program.answers.set_config = () => { throw 'unknown variant `shout`'; };
  await model.changeSettings({ mode: 'shout' });
  assert.equal(model.state.log[0], 'unknown variant `shout`');
  assert.equal(JSON.parse(program.store.get(CONFIG_KEY)).mode, 'shout');
});

test('the power toggle', async (t) => {
  await t.test('not ready: a blank hotkey opens the settings', async () => {
    const program = new FakeProgram({ list_models: catalogWith('small.en') });
    const model = await loaded(program, { [HOTKEY_KEY]: '  ', [AUTOSTART_KEY]: '0' });
    assert.deepEqual(model.derived.problems, ['No global hotkey set']);
    await model.powerToggle();
    assert.equal(model.state.settingsOpen, true);
    assert.equal(program.called('start_listening').length, 0);
  });
  await t.test('off: start listening, a refusal is logged', async () => {
    const program = new FakeProgram({
      list_models: catalogWith('small.en'),
      start_listening: () => { throw 'No microphone found.'; },
    });
    const model = await loaded(program, { [AUTOSTART_KEY]: '0' });
    await model.powerToggle();
    assert.equal(program.called('start_listening').length, 1);
    assert.equal(model.state.log[0], 'No microphone found.');
  });
  await t.test('on: stop the engine', async () => {
    const program = new FakeProgram({ list_models: catalogWith('small.en'), status: ARMED });
    const model = await loaded(program);
    await model.powerToggle();
    assert.equal(program.called('stop_engine').length, 1);
  });
  for (const [name, arise, problem] of [
    ['a model that is not downloaded picked', (model) => model.changeSettings({ modelId: 'small' }),
      'No speech model downloaded'],
    ['the microphone gone', async (model, program) => {
      program.answers.list_input_devices = [];
      await model.refreshDevices();
    }, 'No microphone detected'],
  ]) {
    await t.test(`on with ${name}: still stop the engine`, async () => {
      const program = new FakeProgram({ list_models: catalogWith('small.en'), status: ARMED });
      const model = await loaded(program);
      await arise(model, program);
      assert.deepEqual(model.derived.problems, [problem]);
      await model.powerToggle();
      assert.equal(program.called('stop_engine').length, 1);
      assert.equal(model.state.settingsOpen, false);
    });
  }
});

test('the microphone button in each mode', async (t) => {
  const start = async (mode, status = ARMED, answers = {}) => {
    const program = new FakeProgram({ list_models: catalogWith('small.en'), status, ...answers });
    const model = await loaded(program, { [CONFIG_KEY]: JSON.stringify({ mode }) });
    return { program, model };
  };
  await t.test('push-to-talk records while held, once', async () => {
    const { program, model } = await start('push_to_talk');
    await model.microphonePressed();
    await model.microphonePressed();
    await model.microphoneClicked();
    assert.deepEqual(program.called('ptt_set'), [{ active: true }]);
    await model.microphoneReleased();
    await model.microphoneReleased();
    assert.deepEqual(program.called('ptt_set'), [{ active: true }, { active: false }]);
  });
  await t.test('push-to-talk ends only when the button that pressed lets go, or the pointer leaves',
    async () => {
      const { program, model } = await start('push_to_talk');
      const active = () => program.called('ptt_set').map((args) => args.active);
      await model.microphonePressed(2);
      assert.deepEqual(active(), []);
      await model.microphonePressed(0);
      await model.microphonePressed(2);
      await model.microphoneReleased(2);
      await model.microphoneReleased(1);
      assert.deepEqual(active(), [true]);
      await model.microphoneReleased(0);
      assert.deepEqual(active(), [true, false]);
      await model.microphonePressed(0);
      await model.microphoneReleased();
      assert.deepEqual(active(), [true, false, true, false]);
    });
  await t.test('the space bar holds push-to-talk as the mouse does, and only it lets go',
    async () => {
      const { program, model } = await start('push_to_talk');
      const active = () => program.called('ptt_set').map((args) => args.active);
      await model.microphonePressed(SPACE_BAR);
      await model.microphonePressed(SPACE_BAR);
      await model.microphonePressed(0);
      // The pointer leaving or a mouse button let go does not end a phrase
      // held from the keyboard.
      await model.pointerLeftMicrophone();
      await model.microphoneReleased(0);
      assert.deepEqual(active(), [true]);
      await model.microphoneReleased(SPACE_BAR);
      assert.deepEqual(active(), [true, false]);
      // Held with the mouse, the space bar let go leaves it and leaving ends it.
      await model.microphonePressed(0);
      await model.microphoneReleased(SPACE_BAR);
      assert.deepEqual(active(), [true, false, true]);
      await model.pointerLeftMicrophone();
      assert.deepEqual(active(), [true, false, true, false]);
    });
  await t.test('push-to-talk while not ready opens the settings', async () => {
    const { program, model } = await start('push_to_talk', ARMED, { list_input_devices: [] });
    await model.microphonePressed();
    assert.equal(model.state.settingsOpen, true);
    assert.deepEqual(program.called('ptt_set'), []);
  });
  await t.test('toggle flips recording', async () => {
    const { program, model } = await start('toggle');
    await model.microphoneClicked();
    program.emit('voice://status', { ...ARMED, recording: true });
    await model.microphoneClicked();
    assert.deepEqual(program.called('ptt_set'), [{ active: true }, { active: false }]);
  });
  await t.test('continuous does nothing', async () => {
    const { program, model } = await start('continuous');
    await model.microphoneClicked();
    await model.microphonePressed();
    assert.deepEqual(program.called('ptt_set'), []);
  });
  await t.test('off, a click is the power toggle', async () => {
    const stopped = { ...ARMED, armed: false, engineRunning: false, modelId: null };
    const { program, model } = await start('push_to_talk', stopped);
    await model.microphonePressed();
    await model.microphoneClicked();
    assert.deepEqual(program.called('ptt_set'), []);
    assert.equal(program.called('start_listening').length, 2);
  });
});

test('microphone presence after the first look', async () => {
  const program = new FakeProgram({ list_models: catalogWith('small.en'), list_input_devices: [] });
  const model = await loaded(program, { [AUTOSTART_KEY]: '1' });
  // The load started dictation; here it is off again and the mic is gone.
  program.emit('voice://status', { ...ARMED, armed: false, engineRunning: false });
  const starts = program.called('start_engine').length;
  assert.equal(model.state.inputDevices.length, 0);

  program.answers.list_input_devices = ['USB microphone'];
  program.timers.advance(3000);
  await settle();
  assert.equal(model.state.log[1], 'Microphone detected — getting ready.');
  assert.equal(program.called('start_engine').length, starts + 1);

  program.emit('voice://status', ARMED);
  program.answers.list_input_devices = [];
  program.timers.advance(3000);
  await settle();
  program.timers.advance(3000);
  await settle();
  const removed = model.state.log.filter((line) => line.startsWith('Microphone removed'));
  assert.deepEqual(removed, ['Microphone removed — will reconnect automatically when one is back.']);
});

test('a microphone coming back does not start dictation with start on launch off', async () => {
  const program = new FakeProgram({ list_models: catalogWith('small.en'), list_input_devices: [] });
  const model = await loaded(program, { [AUTOSTART_KEY]: '0' });
  program.answers.list_input_devices = ['USB microphone'];
  program.timers.advance(3000);
  await settle();
  assert.equal(program.called('start_engine').length, 0);
  assert.deepEqual(model.state.log, []);
});

test('the device lists are polled only while no microphone is there or dictation is on', async () => {
  const program = new FakeProgram({ list_models: catalogWith('small.en') });
  const model = await loaded(program, { [AUTOSTART_KEY]: '0' });
  assert.deepEqual(program.timers.intervals(), []);
  program.emit('voice://status', ARMED);
  assert.deepEqual(program.timers.intervals(), [3000]);
  const before = program.called('list_input_devices').length;
  program.timers.advance(6000);
  assert.equal(program.called('list_input_devices').length, before + 2);
  assert.equal(program.called('list_output_devices').length, before + 2);
  program.emit('voice://status', { ...ARMED, armed: false, engineRunning: false });
  assert.deepEqual(program.timers.intervals(), []);
  model.unload();
});

test('a device poll redraws the page only when a list changed', async () => {
  const program = new FakeProgram({
    list_models: catalogWith('small.en'),
    list_input_devices: ['Built-in microphone'],
    list_output_devices: ['Speakers'],
  });
  const changes = [];
  program.store.set(AUTOSTART_KEY, '0');
  const model = new DashboardModel({ ...program.dependencies, onChange: (what) => changes.push(what) });
  await model.load();
  await settle();
  program.emit('voice://status', ARMED);
  const polled = async () => {
    changes.length = 0;
    program.timers.advance(3000);
    await settle();
    return changes.length;
  };
  assert.equal(await polled(), 0);
  program.answers.list_output_devices = ['Speakers', 'Headphones'];
  assert.ok((await polled()) > 0);
  assert.deepEqual(model.state.outputDevices, ['Speakers', 'Headphones']);
  program.answers.list_input_devices = [];
  assert.ok((await polled()) > 0);
  assert.deepEqual(model.state.inputDevices, []);
  assert.equal(await polled(), 0);
  model.unload();
});

test('copying a transcript marks it for a moment', async () => {
  const program = new FakeProgram({ list_models: catalogWith('small.en'), status: ARMED });
  const model = await loaded(program);
  program.emit('voice://transcript', 'first');
  program.emit('voice://transcript', 'second');
  const [second, first] = model.state.transcripts;
  await model.copyTranscript(second.id);
  assert.deepEqual(program.copied, ['second']);
  assert.equal(model.state.copied, second.id);
  program.timers.advance(1000);
  await model.copyTranscript(first.id);
  assert.equal(model.state.copied, first.id);
  // The first copy's clearing does not undo the second.
  program.timers.advance(300);
  assert.equal(model.state.copied, first.id);
  program.timers.advance(900);
  assert.equal(model.state.copied, null);
  assert.deepEqual(program.copied, ['second', 'first']);

  program.clipboardBroken = true;
  await model.copyTranscript(second.id);
  assert.equal(model.state.copied, null);
  model.clearTranscripts();
  assert.deepEqual(model.state.transcripts, []);
});

test('the copied marker stays with its entry while newer ones arrive', async () => {
  const program = new FakeProgram({ list_models: catalogWith('small.en'), status: ARMED });
  const model = await loaded(program);
  // The same words twice: the marker belongs to an entry, not to its text.
  program.emit('voice://transcript', 'same words');
  program.emit('voice://transcript', 'same words');
  const copied = model.state.transcripts[0];
  await model.copyTranscript(copied.id);
  program.emit('voice://transcript', 'newer');
  const marked = model.state.transcripts.filter((entry) => entry.id === model.state.copied);
  assert.deepEqual(marked, [copied]);
  assert.equal(model.state.transcripts[1], copied);
  assert.deepEqual(model.state.transcripts.map((entry) => entry.text),
    ['newer', 'same words', 'same words']);
  program.timers.advance(1200);
  assert.equal(model.state.copied, null);
});

test('a new hotkey is stored, sent and logged; blank means F4', async () => {
  const program = new FakeProgram({ list_models: catalogWith('small.en'), status: ARMED });
  const model = await loaded(program);
  await model.setHotkey(' CommandOrControl+Shift+D ');
  assert.equal(model.state.hotkey, 'CommandOrControl+Shift+D');
  assert.equal(program.store.get(HOTKEY_KEY), 'CommandOrControl+Shift+D');
  assert.deepEqual(program.called('set_hotkey').at(-1), { accelerator: 'CommandOrControl+Shift+D' });
  assert.equal(model.state.log[0], 'Hotkey set to Ctrl+Shift+D');

  program.answers.set_hotkey = ({ accelerator }) => { throw `Couldn't register hotkey: ${accelerator} is taken`; };
  await model.setHotkey('  ');
  assert.equal(model.state.hotkey, 'F4');
  assert.equal(program.store.get(HOTKEY_KEY), 'F4');
  assert.equal(model.state.log[0], "Hotkey error: Couldn't register hotkey: F4 is taken");
});

test('how the program gets the hotkey is read at load and again after a hotkey is bound', async () => {
  let trigger = 'Ctrl+Shift+F4';
  const line = "Hotkey: the desktop's global shortcuts (Ctrl+Shift+F4)";
  const program = new FakeProgram({ hotkey_service: () => ({ kind: 'portal', trigger, line }) });
  const model = await loaded(program);
  assert.deepEqual(model.state.hotkeyService, { kind: 'portal', trigger: 'Ctrl+Shift+F4', line });
  assert.ok(model.state.log.includes(line), 'the Activity card says who binds the hotkey');
  trigger = 'Alt+D';
  await model.setHotkey('Alt+D');
  await settle();
  assert.equal(model.state.hotkeyService.trigger, 'Alt+D');
  assert.equal(model.state.log.filter((entry) => entry === line).length, 1, 'said once, at start');

  // On X11 the program grabs the key itself, as it always has: nothing to say.
  const x11 = await loaded(new FakeProgram({
    hotkey_service: { kind: 'x11', trigger: '', line: 'Hotkey: X11 key grab (F4)' },
  }));
  assert.ok(!x11.state.log.includes('Hotkey: X11 key grab (F4)'));

  // A program that cannot say leaves the field's usual hint.
  const older = await loaded(new FakeProgram({ hotkey_service: () => { throw 'command hotkey_service not found'; } }));
  assert.equal(older.state.hotkeyService, null);
});

test('a stored hotkey the program refuses at start-up is a setup problem until one is taken',
  async () => {
    const taken = new Set(['CommandOrControl+Alt+D', 'F9']);
    const program = new FakeProgram({
      list_models: catalogWith('small.en'),
      set_hotkey: ({ accelerator }) => {
        if (accelerator === 'Pause+D') throw 'Invalid hotkey: more than one key';
        if (taken.has(accelerator)) {
          throw `Couldn't register hotkey: ${accelerator} is already taken by another application`;
        }
        return null;
      },
    });
    const model = await loaded(program,
      { [HOTKEY_KEY]: 'CommandOrControl+Alt+D', [AUTOSTART_KEY]: '0' });
    assert.deepEqual(model.derived.problems,
      ['The hotkey Ctrl+Alt+D is taken by another program — choose another key.']);
    assert.equal(model.derived.ready, false);
    assert.deepEqual(model.state.log, []);

    await model.setHotkey('F9');
    assert.deepEqual(model.derived.problems,
      ['The hotkey F9 is taken by another program — choose another key.']);
    await model.setHotkey('Pause+D');
    assert.deepEqual(model.derived.problems,
      ['The hotkey Pause+D is not valid — choose another key.']);
    await model.setHotkey('F8');
    assert.deepEqual(model.derived.problems, []);
    assert.equal(model.derived.ready, true);
    assert.equal(model.state.log[0], 'Hotkey set to F8');
  });

test('an answer about a hotkey since replaced leaves the problems alone', async () => {
  let answerStored;
  const program = new FakeProgram({
    list_models: catalogWith('small.en'),
    // The stored hotkey's refusal comes only after the user has picked another.
    set_hotkey: ({ accelerator }) => {
      if (accelerator !== 'F9') return null;
      return new Promise((resolve, reject) => {
        answerStored = () => reject("Couldn't register hotkey: F4 is already taken by another application");
      });
    },
  });
  const model = await loaded(program, { [HOTKEY_KEY]: 'F9', [AUTOSTART_KEY]: '0' });
  await model.setHotkey('F8');
  answerStored();
  await settle();
  assert.deepEqual(model.derived.problems, []);
});

test('the cue test runs one at a time and logs a refusal', async () => {
  let finish;
  const program = new FakeProgram({
    list_models: catalogWith('small.en'),
    status: ARMED,
    test_cue: () => new Promise((resolve, reject) => { finish = { resolve, reject }; }),
  });
  const model = await loaded(program);
  const first = model.testCue();
  assert.equal(model.state.cueTestRunning, true);
  await model.testCue();
  assert.equal(program.called('test_cue').length, 1);
  finish.resolve(null);
  await first;
  assert.equal(model.state.cueTestRunning, false);

  const second = model.testCue();
  finish.reject('Cue volume is zero; raise Sound volume to hear the preview.');
  await second;
  assert.equal(model.state.cueTestRunning, false);
  assert.equal(model.state.log[0], 'Cue volume is zero; raise Sound volume to hear the preview.');
});

test('checking for updates', async (t) => {
  const cases = [
    [{ available: true, currentVersion: '0.3.2', latestVersion: '0.4.0', notes: '' },
      'Update available: v0.4.0', true],
    [{ available: false, currentVersion: '0.3.2', latestVersion: '0.3.2', notes: '' },
      'Up to date (v0.3.2)', false],
    // A refusal is said once, whether or not the program's text says it.
    [undefined, "Couldn't check for updates: command check_for_updates not found", false],
    [() => {
      throw "Couldn't check for updates: update feed request failed: Could not resolve host";
    }, "Couldn't check for updates: update feed request failed: Could not resolve host", false],
  ];
  for (const [answer, text, available] of cases) {
    await t.test(text, async () => {
      const program = new FakeProgram(answer ? { check_for_updates: answer } : {});
      const model = await loaded(program);
      const checking = model.checkForUpdates();
      assert.equal(model.state.updateText, 'Checking…');
      await checking;
      assert.equal(model.state.updateText, text);
      assert.equal(model.state.updateAvailable, available);
      await model.installUpdate();
      assert.ok(!model.state.log.some((line) => line.includes('install_update')));
    });
  }
  await t.test('an installation of the system\'s', async () => {
    const note = 'Installed by your system\'s package manager — update it there.';
    const program = new FakeProgram({
      check_for_updates: { available: true, currentVersion: '0.3.2', latestVersion: '0.4.0',
        notes: null, installable: false, installNote: note },
      install_update: () => { throw 'Update failed to install: not an installed copy'; },
    });
    const model = await loaded(program);
    await model.checkForUpdates();
    assert.equal(model.state.updateNote, note);
    // A refusal shows where the user clicked.
    await model.installUpdate();
    assert.equal(model.state.updateText, 'Update failed to install: not an installed copy');
  });
});

test('one update check and one install at a time', async () => {
  let check;
  let install;
  const program = new FakeProgram({
    check_for_updates: () => new Promise((resolve, reject) => { check = { resolve, reject }; }),
    install_update: () => new Promise((resolve, reject) => { install = { resolve, reject }; }),
  });
  const model = await loaded(program);

  // A second check while one runs shares its answer.
  const first = model.checkForUpdates();
  const second = model.checkForUpdates();
  assert.equal(second, first);
  assert.equal(program.called('check_for_updates').length, 1);
  check.resolve({ available: true, currentVersion: '0.3.2', latestVersion: '0.4.0', notes: null,
    installable: true, installNote: null });
  await second;
  assert.equal(model.state.updateText, 'Update available: v0.4.0');
  // Once answered, the next check asks again.
  const again = model.checkForUpdates();
  assert.equal(program.called('check_for_updates').length, 2);
  check.resolve({ available: true, currentVersion: '0.3.2', latestVersion: '0.4.0', notes: null,
    installable: true, installNote: null });
  await again;

  // Installing: the button is taken away until the install ends; asking
  // again meanwhile waits for the same end.
  const installing = model.installUpdate();
  assert.equal(model.state.updateInstalling, true);
  assert.equal(model.installUpdate(), installing);
  assert.equal(program.called('install_update').length, 1);
  install.reject('An update is already being installed.');
  await installing;
  assert.equal(model.state.updateInstalling, false);
  assert.equal(model.state.updateText, 'An update is already being installed.');
  assert.equal(model.state.updateAvailable, true);

  // A failure gives the button back for another try.
  const retried = model.installUpdate();
  assert.equal(program.called('install_update').length, 2);
  install.reject('Update failed to install: the package is signed for another version');
  await retried;
  assert.equal(model.state.updateInstalling, false);
  assert.equal(model.state.updateText,
    'Update failed to install: the package is signed for another version');
});

test('downloading and deleting the chosen model', async () => {
  const program = new FakeProgram({ list_models: catalogWith('small.en'), status: ARMED,
    delete_model: () => { throw "couldn't delete model: Permission denied"; } });
  const model = await loaded(program);
  await model.deleteModel();
  assert.deepEqual(program.called('delete_model'), [{ id: 'small.en' }]);
  assert.equal(model.state.log[0], "couldn't delete model: Permission denied");

  program.answers.delete_model = null;
  program.answers.list_models = catalogWith();
  await model.deleteModel();
  await settle();
  assert.equal(model.state.models.find((m) => m.id === 'small.en').downloaded, false);
  assert.deepEqual(model.derived.problems, ['No speech model downloaded']);

  const lines = model.state.log.length;
  program.answers.download_model = () => { throw 'unknown model: small.en'; };
  await model.downloadModel();
  assert.deepEqual(program.called('download_model').at(-1), { id: 'small.en' });
  assert.equal(model.state.log.length, lines);
});

test('start on launch is stored apart from the settings', async () => {
  const program = new FakeProgram({ list_models: catalogWith('small.en'), status: ARMED });
  const model = await loaded(program);
  const sent = program.called('set_config').length;
  model.setAutostart(false);
  assert.equal(program.store.get(AUTOSTART_KEY), '0');
  assert.equal(program.called('set_config').length, sent);
  assert.ok(!('autostart' in JSON.parse(program.store.get(CONFIG_KEY) ?? '{}')));
  model.setAutostart(true);
  assert.equal(program.store.get(AUTOSTART_KEY), '1');
});

test('the program tells whether other apps\' audio can be muted or lowered', async () => {
  for (const [answer, expected] of [[true, true], [false, false]]) {
    const model = await loaded(new FakeProgram({ ducking_available: answer }));
    assert.equal(model.state.duckingAvailable, expected, String(answer));
  }
  const unanswered = new FakeProgram();
  delete unanswered.answers.ducking_available;
  assert.equal((await loaded(unanswered)).state.duckingAvailable, null);
});

test('failures are logged and kept as the latest one, to be read out', async () => {
  const program = new FakeProgram({
    list_models: catalogWith('small.en'),
    status: ARMED,
    set_hotkey: () => { throw 'taken'; },
  });
  const model = await loaded(program);
  // The hotkey refused on load is a setup problem, not a failure to read out.
  assert.equal(model.state.lastFailure, null);
  await model.setHotkey('F9');
  assert.equal(model.state.log[0], 'Hotkey error: taken');
  assert.deepEqual(model.state.lastFailure, { id: 1, text: 'Hotkey error: taken' });
  // Lines that are no failure leave it.
  program.emit('voice://log', 'Captured 1.2 s');
  program.emit('voice://model-ready', { id: 'small.en', ok: false, message: 'Download cancelled.' });
  assert.equal(model.state.lastFailure.text, 'Hotkey error: taken');
  // The same words again are a new failure.
  await model.setHotkey('F9');
  assert.equal(model.state.lastFailure.id, 2);
  program.emit('voice://engine-phase', { modelId: 'small.en', phase: 'error' });
  assert.equal(model.state.lastFailure.text, 'Engine failed to start: unknown error');
});

test('the devices event updates both lists without asking the program', async () => {
  const program = new FakeProgram({ list_models: catalogWith('small.en') });
  const model = await loaded(program);
  const asked = program.called('list_input_devices').length;
  program.emit('voice://devices', { inputs: [], outputs: ['Speakers', 'Headphones'] });
  assert.deepEqual(model.state.inputDevices, []);
  assert.deepEqual(model.state.outputDevices, ['Speakers', 'Headphones']);
  assert.deepEqual(model.derived.problems, ['No microphone detected']);
  program.emit('voice://devices', { inputs: ['USB Mic'], outputs: ['Speakers'] });
  assert.deepEqual(model.state.inputDevices, ['USB Mic']);
  assert.deepEqual(model.derived.problems, []);
  assert.equal(program.called('list_input_devices').length, asked);
});

test('a model file the user chose: added, cancelled or refused', async (t) => {
  for (const [name, answer, note, log] of [
    ['added', () => ({ id: 'small.en', message: 'Accurate (small.en) was added from the chosen file.' }),
      'Accurate (small.en) was added from the chosen file.',
      'Accurate (small.en) was added from the chosen file.'],
    ['cancelled', null, '', 'First run — downloading Accurate (small.en)…'],
    ['refused', () => { throw 'notes.bin is not one of the program\'s model files, so it was not added.'; },
      'notes.bin is not one of the program\'s model files, so it was not added.',
      'notes.bin is not one of the program\'s model files, so it was not added.'],
  ]) {
    await t.test(name, async () => {
      const program = new FakeProgram({ list_models: catalogWith(), choose_model_file: answer });
      const model = await loaded(program);
      const listed = program.called('list_models').length;
      program.answers.list_models = catalogWith('small.en');
      await model.useModelFile();
      await settle();
      assert.equal(model.state.modelFileNote, note);
      assert.equal(model.state.log[0], log);  // the newest line
      // Only an added file changes what is downloaded.
      assert.equal(program.called('list_models').length > listed, name === 'added');
    });
  }
});
test('with the remote engine: no model, the setup it needs and the start on launch', async (t) => {
  const remote = { engineLocation: 'remote', remoteUrl: 'https://gpu-box.lan:8443' };
  const cases = [
    {
      name: 'starts dictation on launch without a model or the engine here',
      settings: remote,
      answers: { engine_binary_present: false },
      expect: { starts: [], listens: 1, shown: 0, problems: [],
        log: ['Ready — Speech goes to gpu-box.lan, listening.'] },
    },
    {
      name: 'without an address the window comes forward and asks for one',
      settings: { ...remote, remoteUrl: '' },
      expect: { starts: [], listens: 0, shown: 1, problems: ['No speech server address set'], log: [] },
    },
    {
      name: 'a server that cannot be reached brings the window forward',
      settings: remote,
      answers: { start_listening: () => { throw "Couldn't reach the speech server at gpu-box.lan: x"; } },
      expect: { starts: [], listens: 1, shown: 1, problems: [],
        log: ["Auto-start skipped: Couldn't reach the speech server at gpu-box.lan: x"] },
    },
  ];
  for (const { name, settings, answers, expect } of cases) {
    await t.test(name, async () => {
      const program = new FakeProgram(answers);
      const model = await loaded(program, { [CONFIG_KEY]: JSON.stringify(settings) });
      assert.deepEqual(program.called('download_model'), []);
      assert.deepEqual(program.called('start_engine'), []);
      assert.equal(program.called('start_listening').length, expect.listens);
      assert.equal(program.shown, expect.shown);
      assert.deepEqual(model.derived.problems, expect.problems);
      assert.equal(model.derived.ready, expect.problems.length === 0);
      assert.deepEqual(model.state.log, expect.log);
    });
  }
});

test('the connection test and the key go through the program, never the page storage', async () => {
  const program = new FakeProgram({
    remote_key_present: () => program.called('set_remote_key').at(-1)?.key.length > 0,
    remote_key_keeping: 'memory',
  });
  const model = await loaded(program);
  // The keyring is asked only once the remote engine is chosen.
  assert.deepEqual(program.called('remote_key_present'), []);
  assert.deepEqual(model.state.remoteKey, { present: null, keeping: null });
  await model.changeSettings({ engineLocation: 'remote' });
  await settle();
  assert.deepEqual(model.state.remoteKey, { present: false, keeping: 'memory' });

  const testing = model.testRemoteEngine();
  assert.deepEqual(model.state.remoteTest, { running: true, result: null });
  await testing;
  assert.deepEqual(model.state.remoteTest,
    { running: false, result: { ok: true, latencyMs: 42, detail: 'Hello.' } });
  assert.deepEqual(program.names().slice(-2), ['set_config', 'test_remote_engine']);

  await model.setRemoteKey('sk-secret-1234');
  assert.deepEqual(model.state.remoteKey, { present: true, keeping: 'memory' });
  assert.equal(model.state.log[0], 'Speech server key saved.');
  for (const text of program.store.values()) assert.ok(!text.includes('sk-secret-1234'));
  assert.ok(!model.state.log.some((line) => line.includes('sk-secret-1234')));

  await model.setRemoteKey('');
  assert.equal(model.state.remoteKey.present, false);
  assert.equal(model.state.log[0], 'Speech server key removed.');
});
