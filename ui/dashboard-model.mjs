// The dashboard's state and behaviour, apart from the DOM: it keeps the
// user's settings, follows the program's events, decides on load whether to
// download a first model, start dictation or come forward, and carries out
// what the page's controls ask for. Everything outside (commands, events,
// storage, the window, the clipboard, timers) is handed in, so the rules run
// the same under the tests.

import {
  currentModel,
  DOWNLOAD_CANCELLED,
  isEnglishOnly,
  isReady,
  LOG_LIMIT,
  modelLoadFailure,
  modelName,
  prepend,
  setupProblems,
  startModel,
  TRANSCRIPT_LIMIT,
} from './dashboard-rules.mjs';
import { keyCaps } from './keys.mjs';
import {
  AUTOSTART_KEY,
  CONFIG_KEY,
  DEFAULT_HOTKEY,
  HOTKEY_KEY,
  KEEP_HISTORY_KEY,
  readAutostart,
  readHotkey,
  readKeepHistory,
  readSettings,
  writeAutostart,
  writeKeepHistory,
  writeSettings,
} from './settings-store.mjs';
import { isRemote, speechDestinationText } from './remote-engine-rules.mjs';
import { repairLines, repairRefusedSettings } from './settings-rules.mjs';
import { errorText } from './format.mjs';
import { STOPPED_STATUS } from './status-rules.mjs';
import { HISTORY_KEY, readHistory, writeHistory } from './transcript-history.mjs';
import { readPhrases, retriedNote, visibleRows } from './unsent-rules.mjs';

export const DEVICE_POLL_MS = 3000;
// Holds push-to-talk down from the keyboard, as the primary mouse button does.
export const SPACE_BAR = 'Space';
export const COPIED_MS = 1200;
// How long the note after a retried phrase stays in the Activity card.
export const RETRIED_NOTE_MS = 6000;

const ignore = () => {};

// The program's first words when an update check fails.
const UPDATE_CHECK_FAILED = "Couldn't check for updates";

function sameList(a, b) {
  return a.length === b.length && a.every((item, i) => item === b[i]);
}

export class DashboardModel {
  // invoke(name, args) -> Promise; listen(name, fn) -> unlisten;
  // storage {get(key), set(key, text), remove(key)}; showWindow() ->
  // Promise; copyText(text) -> Promise; timers {setTimeout, clearTimeout,
  // setInterval, clearInterval}; now() -> milliseconds since 1970;
  // onChange(what) after every change, with what = "level" when only the
  // level changed.
  constructor({ invoke, listen, storage, showWindow, copyText, timers, now, onChange }) {
    this.invoke = invoke;
    this.listen = listen;
    this.storage = storage;
    this.showWindowNow = showWindow;
    this.copyText = copyText;
    this.timers = timers;
    this.now = now ?? Date.now;
    this.onChange = onChange ?? ignore;

    const keepHistory = readKeepHistory(this.read(KEEP_HISTORY_KEY));
    const history = keepHistory ? readHistory(this.read(HISTORY_KEY)) : [];

    this.state = {
      settings: readSettings(this.read(CONFIG_KEY)),
      hotkey: readHotkey(this.read(HOTKEY_KEY)),
      // The program's refusal of the hotkey, or null once it has taken it.
      hotkeyError: null,
      autostart: readAutostart(this.read(AUTOSTART_KEY)),
      // Whether the transcripts are stored, to show again after a restart.
      keepHistory,
      version: '',
      enginePresent: true,
      settingsOpen: false,
      status: STOPPED_STATUS,
      models: [],
      inputDevices: [],
      outputDevices: [],
      // Whether "Other audio while recording" can have an effect; null until
      // the program has answered.
      duckingAvailable: null,
      // How the program gets the global hotkey: {kind, trigger} as the
      // program's hotkey_service answers; null until it has.
      hotkeyService: null,
      level: 0,
      // Entries {id, text, when}, newest first; `when` is null for a stored
      // entry whose moment was lost. The stored ones are numbered below
      // every id this run hands out, oldest lowest.
      transcripts: history.map((entry, i) => ({ id: history.length - i, ...entry })),
      log: [],
      // The id of the transcript entry just copied, for its "Copied" marker.
      copied: null,
      download: null,
      // The last download that failed, {id, message}, until the next one
      // of that model starts; the model card shows it.
      downloadFailure: null,
      enginePhase: null,
      // A model file the engine could not load, {modelId, message}, until
      // the engine loads a model or the file goes.
      loadFailure: null,
      // The place of the dashboard a problem sent the user to ("model",
      // "hotkey", "microphone"), for the page to bring into view; with a
      // number that changes each time, so the same place twice scrolls twice.
      openedAt: null,
      updateText: '',
      updateAvailable: false,
      // Who installs the update instead, where the program cannot replace
      // itself (the system's package manager), or ''.
      updateNote: '',
      // Whether an install the page asked for runs.
      updateInstalling: false,
      cueTestRunning: false,
      // What became of the last model file the user chose, for the model card.
      modelFileNote: '',
      // The phrases the program kept when their transcription failed, newest
      // first, as rows {id, seconds, when, reason, retrying, error}.
      unsentPhrases: [],
      // What became of the last phrase retried, for a moment; or null.
      unsentNote: null,
      // The latest failure logged, {id, text}, or null.
      lastFailure: null,
      // The last "Test connection": {running, result}, result as
      // test_remote_engine answers; null before the first.
      remoteTest: null,
      // Whether a key for the speech server is kept, and where ("keyring" or
      // "memory"); null until the program has answered.
      remoteKey: { present: null, keeping: null },
    };
    this.failures = 0;
    this.firstRunDownload = null;
    this.autoStartRunning = false;
    // The mouse button (0) or the key (SPACE_BAR) holding push-to-talk
    // down, or null.
    this.pushToTalkButton = null;
    this.microphoneBefore = undefined;
    this.copiedToken = 0;
    this.transcriptsSeen = history.length;
    // The kept phrases as the program last listed them, and what the page
    // knows beyond that list: the ids it has seen go, those being retried,
    // and the failure text of a retry or discard by id.
    this.unsentListed = [];
    this.unsentListSeen = false;
    this.unsentGone = new Set();
    this.unsentRetrying = new Set();
    this.unsentErrors = new Map();
    this.unsentNoteToken = 0;
    this.pollTimer = null;
    this.subscriptions = [];
    // The update check and the install running, as promises, or null.
    this.updateCheck = null;
    this.updateInstall = null;
  }

  // Derived values of the current state.
  get derived() {
    const { settings, models, download, hotkey, hotkeyError, inputDevices, enginePresent, status } =
      this.state;
    const problems = setupProblems({
      models,
      modelId: settings.modelId,
      download,
      hotkey,
      hotkeyError,
      inputDevices,
      remoteUrl: isRemote(settings) ? settings.remoteUrl : undefined,
    });
    const loading = this.state.enginePhase?.phase === 'loading';
    return {
      model: currentModel(models, settings.modelId),
      englishOnly: isEnglishOnly(models, settings.modelId),
      problems,
      ready: isReady({
        enginePresent,
        models,
        modelId: settings.modelId,
        problems,
        remote: isRemote(settings),
      }),
      remote: isRemote(settings),
      speechDestination: speechDestinationText(settings),
      loading,
      loadingThisModel: loading && this.state.enginePhase.modelId === settings.modelId,
      on: status.engineRunning === true,
    };
  }

  // Subscribes, fetches what the page shows and runs the start-up check.
  // Resolves once that check has ended.
  load() {
    const handlers = {
      'voice://status': (status) => this.set({ status: { ...STOPPED_STATUS, ...status } }),
      'voice://transcript': (text) => this.transcriptArrived(String(text)),
      'voice://level': (level) => {
        this.state.level = level;
        this.onChange('level');
      },
            'voice://model-progress': (progress) => this.downloadProgress(progress),
      'voice://model-ready': (outcome) => this.downloadFinished(outcome ?? {}),
      'voice://engine-phase': (phase) => this.enginePhase(phase),
      'voice://log': (line) => this.log(String(line)),
      'voice://open-dashboard': (request) => this.openAt(request?.place),
      'voice://unsent-phrases': (list) => this.unsentPhrasesListed(list),
      // The program watches the devices: a microphone plugged in or out
      // shows also while dictation is off.
      'voice://devices': (lists) => this.devicesListed(lists ?? {}),
    };
    this.subscriptions = Object.entries(handlers).map(([name, handle]) =>
      this.listen(name, ({ payload }) => handle(payload)),
    );

    this.invoke('get_app_version').then((version) => this.set({ version: String(version) }), ignore);
    this.invoke('engine_binary_present').then(
      (present) => this.set({ enginePresent: present === true }),
      ignore,
    );
    const settingsPushed = this.pushStoredSettings();
    this.sendHotkey(this.state.hotkey).catch(ignore);
    // Where the desktop binds the hotkey, or nothing does, the Activity card
    // says so at once; on X11 the program grabs the key as it always has.
    this.reloadHotkeyService().then(() => {
      const service = this.state.hotkeyService;
      if (service && service.kind !== 'x11' && service.line) this.log(String(service.line));
    });
    this.reloadModels();
    // Asking the keyring may make the desktop ask for its password: only
    // where a key can be needed.
    if (isRemote(this.state.settings)) this.reloadRemoteKey();
    this.refreshDevices();
    this.invoke('ducking_available').then(
      (available) => this.set({ duckingAvailable: available !== false }),
      ignore,
    );
    this.invoke('status').then(
      (status) => this.set({ status: { ...STOPPED_STATUS, ...status } }),
      ignore,
    );
    // A list sent as an event meanwhile is newer than this answer.
    this.invoke('list_unsent_phrases').then((list) => {
      if (!this.unsentListSeen) this.unsentPhrasesListed(list);
    }, ignore);
    this.changed();
    return this.startupCheck(settingsPushed);
  }

  // Hands the stored settings to the program. A record it refuses (a value
  // an older version allowed, say) would make every later change fail, since
  // each change sends the whole record: the refused fields go back to their
  // defaults, and the repaired record is stored and sent again. Never rejects.
  async pushStoredSettings() {
    for (;;) {
      const sent = this.state.settings;
      try {
        await this.invoke('set_config', { config: sent });
        return;
      } catch (error) {
        const repair = repairRefusedSettings(this.state.settings, sent, errorText(error));
        if (repair === null) return;
        this.state.settings = repair.settings;
        this.write(CONFIG_KEY, writeSettings(repair.settings));
        repairLines(repair.fields).forEach((line) => this.log(line));
      }
    }
  }

  unload() {
    this.subscriptions.forEach((stop) => stop());
    this.subscriptions = [];
    if (this.pollTimer !== null) this.timers.clearInterval(this.pollTimer);
    this.pollTimer = null;
  }

  // The start-up decision: download a first model, start dictation, or come
  // forward so that the user can finish setting up. It waits for the stored
  // settings to be in, so that a start sends them repaired.
  async startupCheck(settingsPushed) {
    try {
      await settingsPushed;
      if (isRemote(this.state.settings)) {
        await this.remoteStartupCheck();
        return;
      }
      const present = await this.invoke('engine_binary_present').then(
        (value) => value === true,
        () => false,
      );
      const modelId = this.state.settings.modelId;
      const models = present
        ? await this.invoke('list_models').then(
            (list) => (Array.isArray(list) ? list : []),
            () => [],
          )
        : [];
      const chosen = startModel(models, modelId);
      const autostart = this.state.autostart;

      if (present && !chosen && autostart) {
        this.firstRunDownload = modelId;
        this.log(`First run — downloading ${modelName(models, modelId)}…`);
        try {
          await this.invoke('download_model', { id: modelId });
        } catch (error) {
          this.firstRunDownload = null;
          this.showWindow();
          this.set({ settingsOpen: true });
          this.fail(`Download failed to start: ${errorText(error)}`);
        }
        return;
      }
      if (!chosen || !autostart) {
        if (chosen && chosen.id !== modelId) await this.changeSettings({ modelId: chosen.id });
        this.showWindow();
        return;
      }
      const status = await this.invoke('status');
      if (status?.engineRunning || status?.armed) return;
      if (chosen.id !== this.state.settings.modelId) {
        await this.changeSettings({ modelId: chosen.id });
      }
      await this.autoStart(chosen.id);
    } catch (error) {
      this.showWindow();
      this.fail(`Auto-start skipped: ${errorText(error)}`);
    }
  }

  // With the remote engine no model is downloaded or loaded here: dictation
  // starts on launch when an address is set, and the window comes forward
  // when one is missing.
  async remoteStartupCheck() {
    if (this.state.settings.remoteUrl === '' || !this.state.autostart) {
      this.showWindow();
      return;
    }
    const status = await this.invoke('status');
    if (status?.armed) return;
    await this.autoStart(this.state.settings.modelId);
  }

  // Pushes the settings, starts the engine with `modelId` and switches
  // dictation on; with the remote engine only dictation, which checks the
  // server. One at a time: a call while one runs does nothing.
  async autoStart(modelId) {
    if (this.autoStartRunning) return;
    this.autoStartRunning = true;
    try {
      await this.invoke('set_config', { config: this.state.settings });
      if (isRemote(this.state.settings)) {
        await this.invoke('start_listening');
        this.log(`Ready — ${speechDestinationText(this.state.settings)}, listening.`);
        return;
      }
      await this.invoke('start_engine', { modelId });
      await this.invoke('start_listening');
      this.log(`Ready — ${this.modelName(modelId)} loaded, listening.`);
    } finally {
      this.autoStartRunning = false;
    }
  }

  // "Test connection": the program sends the server half a second of
  // silence with the settings as they are now.
  async testRemoteEngine() {
    if (this.state.remoteTest?.running) return;
    this.set({ remoteTest: { running: true, result: null } });
    let result;
    try {
      await this.invoke('set_config', { config: this.state.settings });
      result = await this.invoke('test_remote_engine');
    } catch (error) {
      result = { ok: false, latencyMs: 0, detail: errorText(error) };
    }
    this.set({ remoteTest: { running: false, result } });
  }

  // The key goes straight to the program, which keeps it in the desktop's
  // keyring; the page never stores it. An empty key removes it.
  async setRemoteKey(key) {
    try {
      await this.invoke('set_remote_key', { key });
      this.log(key === '' ? 'Speech server key removed.' : 'Speech server key saved.');
    } catch (error) {
      this.log(`Speech server key: ${errorText(error)}`);
    }
    await this.reloadRemoteKey();
  }

  reloadRemoteKey() {
    return Promise.all([
      this.invoke('remote_key_present').then((present) => present === true, () => false),
      this.invoke('remote_key_keeping').then((keeping) => String(keeping), () => null),
    ]).then(([present, keeping]) => this.set({ remoteKey: { present, keeping } }));
  }

  modelName(modelId) {
    return modelName(this.state.models, modelId);
  }

  downloadProgress(progress) {
    const failure = this.state.downloadFailure;
    this.set({
      download: progress,
      downloadFailure: failure && failure.id === progress?.id ? null : failure,
    });
  }

  downloadFinished({ id, ok, message }) {
    const failed = !ok && message !== DOWNLOAD_CANCELLED;
    this.set({ download: null, downloadFailure: failed ? { id, message: String(message) } : null });
    this.reloadModels();
    if (ok) {
      this.log(`Model ${this.modelName(id)} downloaded.`);
    } else {
      if (message === DOWNLOAD_CANCELLED) this.log(message);
      else this.fail(`Download failed: ${message}`);
    }
    if (this.firstRunDownload === null || id !== this.firstRunDownload) return;
    this.firstRunDownload = null;
    if (ok) {
      this.set({ settingsOpen: false });
      this.autoStart(id).catch((error) => this.fail(`Auto-start failed: ${errorText(error)}`));
    } else {
      this.showWindow();
      this.set({ settingsOpen: true });
    }
  }

  enginePhase(phase) {
    const unloadable = modelLoadFailure(this.state.enginePhase, phase);
    let loadFailure = this.state.loadFailure;
    if (unloadable) loadFailure = unloadable;
    else if (phase?.phase === 'ready') loadFailure = null;
    this.set({ enginePhase: phase, loadFailure });
    if (phase?.phase === 'error') {
      this.fail(`Engine failed to start: ${phase.message || 'unknown error'}`);
    }
  }

  reloadModels() {
    return this.invoke('list_models').then(
      (models) => this.set({ models: Array.isArray(models) ? models : [] }),
      (error) => this.fail(errorText(error)),
    );
  }

  refreshDevices() {
    const inputs = this.invoke('list_input_devices').then(
      (names) => this.inputDevicesSeen(Array.isArray(names) ? names : []),
      ignore,
    );
    const outputs = this.invoke('list_output_devices').then(
      (names) => this.outputDevicesSeen(names),
      ignore,
    );
    return Promise.all([inputs, outputs]);
  }

  devicesListed({ inputs, outputs }) {
    if (Array.isArray(inputs)) this.inputDevicesSeen(inputs.map(String));
    if (Array.isArray(outputs)) this.outputDevicesSeen(outputs.map(String));
  }

  outputDevicesSeen(names) {
    const list = Array.isArray(names) ? names : [];
    if (!sameList(list, this.state.outputDevices)) this.set({ outputDevices: list });
  }

  // A poll that finds the same devices changes nothing, so the page is not
  // drawn again every few seconds while dictation is on.
  inputDevicesSeen(names) {
    const present = names.length > 0;
    const before = this.microphoneBefore;
    this.microphoneBefore = present;
    if (!sameList(names, this.state.inputDevices)) this.set({ inputDevices: names });
    if (before === undefined || before === present) return;
    if (present) {
      if (this.derived.ready && !this.state.status.armed && this.state.autostart) {
        this.log('Microphone detected — getting ready.');
        this.autoStart(this.state.settings.modelId).catch((error) =>
          this.fail(`Auto-start failed: ${errorText(error)}`),
        );
      }
    } else if (this.state.status.armed) {
      this.log('Microphone removed — will reconnect automatically when one is back.');
    }
  }

  log(line) {
    this.set({ log: prepend(this.state.log, line, LOG_LIMIT) });
  }

  // A failure line: logged, and kept as the latest failure, which the page
  // reads out at once.
  fail(line) {
    this.state.lastFailure = { id: ++this.failures, text: line };
    this.log(line);
  }

  clearLog() {
    this.set({ log: [] });
  }

  // Empties the transcript card and what is stored of it.
  clearTranscripts() {
    this.set({ transcripts: [], copied: null });
    this.forget(HISTORY_KEY);
  }

  // Merges the change into the settings, stores them and hands them to the
  // program; a refusal lands in the activity log.
  changeSettings(change) {
    const toRemote = change.engineLocation === 'remote' && !isRemote(this.state.settings);
    const settings = { ...this.state.settings, ...change };
    this.state.settings = settings;
    this.write(CONFIG_KEY, writeSettings(settings));
    const sent = this.invoke('set_config', { config: settings }).then(ignore, (error) =>
      this.fail(errorText(error)),
    );
    // After this record has gone out, so that a correction it causes (an
    // English-only model) is stored and sent after it.
    this.changed();
    if (toRemote && this.state.remoteKey.present === null) this.reloadRemoteKey();
    return sent;
  }

  // A shortcut reported by the hotkey control: blank means the default.
  setHotkey(accelerator) {
    const hotkey = String(accelerator).trim() || DEFAULT_HOTKEY;
    this.set({ hotkey });
    this.write(HOTKEY_KEY, hotkey);
    return this.sendHotkey(hotkey).then(
      () => this.log(`Hotkey set to ${keyCaps(hotkey).join('+')}`),
      (error) => this.fail(`Hotkey error: ${errorText(error)}`),
    );
  }

  // Hands `hotkey` to the program and keeps its refusal, which shows as a
  // setup problem until a hotkey is taken: a refused one leaves the program
  // with none. An answer about a hotkey since replaced changes nothing.
  sendHotkey(hotkey) {
    const answered = (error) => {
      if (hotkey === this.state.hotkey && error !== this.state.hotkeyError) {
        this.set({ hotkeyError: error });
      }
    };
    return this.invoke('set_hotkey', { accelerator: hotkey }).then(
      () => {
        answered(null);
        // A desktop that binds the shortcut itself may have bound other keys.
        this.reloadHotkeyService();
      },
      (error) => {
        answered(errorText(error));
        throw error;
      },
    );
  }

  reloadHotkeyService() {
    return this.invoke('hotkey_service').then(
      (service) => this.set({ hotkeyService: service ?? null }),
      ignore,
    );
  }

  // The settings view's model card. A download that cannot start is not
  // reported here; one that fails later is, through its finished event.
  downloadModel() {
    return this.invoke('download_model', { id: this.state.settings.modelId }).then(ignore, ignore);
  }

  // Stops the download under way; its outcome arrives as for any other end.
  cancelDownload() {
    const id = this.state.download?.id;
    if (!id) return Promise.resolve();
    return this.invoke('cancel_download', { id }).then(ignore, (error) => this.fail(errorText(error)));
  }

  // A model file the user already has, chosen in the desktop's file
  // chooser; the program recognises it and copies it into the models folder.
  useModelFile() {
    return this.invoke('choose_model_file').then(
      (added) => {
        if (!added) return undefined;
        this.log(String(added.message ?? ''));
        this.set({ modelFileNote: String(added.message ?? '') });
        return this.reloadModels();
      },
      (error) => {
        this.set({ modelFileNote: errorText(error) });
        this.fail(errorText(error));
      },
    );
  }

  openModelsFolder() {
    return this.invoke('open_models_folder').then(ignore, (error) => this.fail(errorText(error)));
  }

  deleteModel() {
    const id = this.state.settings.modelId;
    return this.invoke('delete_model', { id }).then(
      () => {
        if (this.state.loadFailure?.modelId === id) this.set({ loadFailure: null });
        return this.reloadModels();
      },
      (error) => this.fail(errorText(error)),
    );
  }

  // Plays the cue preview; one at a time.
  testCue() {
    if (this.state.cueTestRunning) return Promise.resolve();
    this.set({ cueTestRunning: true });
    return this.invoke('test_cue')
      .then(ignore, (error) => this.fail(errorText(error)))
      .finally(() => this.set({ cueTestRunning: false }));
  }

  // A check asked for while one runs shares its answer rather than ask
  // again: the user asked the same question, and a second answer could only
  // race the first to the card. So the button stays as it is while the card
  // says "Checking…", and a second click is no harm.
  checkForUpdates() {
    if (this.updateCheck) return this.updateCheck;
    this.set({ updateText: 'Checking…' });
    this.updateCheck = this.askForUpdates().finally(() => {
      this.updateCheck = null;
    });
    return this.updateCheck;
  }

  askForUpdates() {
    return this.invoke('check_for_updates').then(
      (check) => {
        if (check?.available) {
          this.set({
            updateAvailable: true,
            updateText: `Update available: v${check.latestVersion}`,
            updateNote: check.installable === false ? String(check.installNote ?? '') : '',
          });
        } else {
          this.set({ updateAvailable: false, updateText: `Up to date (v${check?.currentVersion})` });
        }
      },
      // The program's text already says what failed; it is not said twice.
      (error) => {
        const text = errorText(error);
        this.set({
          updateText: text.startsWith(UPDATE_CHECK_FAILED) ? text : `${UPDATE_CHECK_FAILED}: ${text}`,
        });
      },
    );
  }

  // Installing ends with the program restarting; a refusal or failure is
  // shown where the user clicked, and gives the button back. One install at
  // a time: while one runs, the button cannot be pressed, and asking again
  // waits for the same end.
  installUpdate() {
    if (this.updateInstall) return this.updateInstall;
    this.set({ updateInstalling: true });
    this.updateInstall = this.invoke('install_update').then(
      () => this.set({ updateInstalling: false }),
      (error) => this.set({ updateInstalling: false, updateText: errorText(error) }),
    ).finally(() => {
      this.updateInstall = null;
    });
    return this.updateInstall;
  }

  setAutostart(on) {
    this.set({ autostart: on });
    this.write(AUTOSTART_KEY, writeAutostart(on));
  }

  // Turned off, nothing stays stored; the card still shows this run's
  // transcripts until the page closes. Turned on, the stored history is the
  // card again, so that what the user sees is what comes back.
  setKeepHistory(on) {
    this.set({ keepHistory: on });
    this.write(KEEP_HISTORY_KEY, writeKeepHistory(on));
    if (on) {
      this.storeHistory();
    } else {
      this.forget(HISTORY_KEY);
    }
  }

  storeHistory() {
    if (this.state.keepHistory) this.write(HISTORY_KEY, writeHistory(this.state.transcripts));
  }

  openSettings() {
    this.set({ settingsOpen: true });
  }

  // Shows the place that mends a problem ("model", "hotkey", "microphone",
  // in the settings view), or the main view for anything else.
  openAt(place) {
    if (['model', 'hotkey', 'microphone'].includes(place)) {
      this.set({ settingsOpen: true, openedAt: { place, id: (this.state.openedAt?.id ?? 0) + 1 } });
    } else {
      this.set({ settingsOpen: false });
    }
  }

  toggleSettings() {
    this.set({ settingsOpen: !this.state.settingsOpen });
  }

  // The pill and the power button. While dictation is on they always turn
  // it off: a setup problem that arises meanwhile (a model that is not
  // downloaded picked, the microphone gone) must not leave the user with a
  // "Turn off" button that cannot.
  powerToggle() {
    const { ready, on } = this.derived;
    if (!on && !ready) {
      this.openSettings();
      return Promise.resolve();
    }
    const command = on ? 'stop_engine' : 'start_listening';
    return this.invoke(command).then(ignore, (error) => this.fail(errorText(error)));
  }

  setMode(mode) {
    return this.changeSettings({ mode });
  }

  // The microphone button: a click switches dictation on while it is off
  // and flips recording in toggle mode; in push-to-talk it records while
  // pressed (microphonePressed / microphoneReleased).
  microphoneClicked() {
    const { on } = this.derived;
    if (!on) return this.powerToggle();
    if (this.state.settings.mode !== 'toggle') return Promise.resolve();
    return this.pushToTalk(!this.state.status.recording);
  }

  // `button` is the mouse button pressed (0, the primary one, by default)
  // or SPACE_BAR; only the primary button or the space bar holds
  // push-to-talk, and only what pressed it lets it go.
  microphonePressed(button = 0) {
    const { on, ready } = this.derived;
    if (button !== 0 && button !== SPACE_BAR) return Promise.resolve();
    if (!on || this.state.settings.mode !== 'push_to_talk') return Promise.resolve();
    if (!ready) {
      this.openSettings();
      return Promise.resolve();
    }
    if (this.pushToTalkButton !== null) return Promise.resolve();
    this.pushToTalkButton = button;
    return this.pushToTalk(true);
  }

  // A mouse button let go (`button`), or the pointer leaving the button
  // while it is held (no `button`). Letting go of another button than the
  // one holding push-to-talk, as a right click in the middle of a phrase
  // does, leaves the phrase running.
  microphoneReleased(button) {
    if (this.pushToTalkButton === null) return Promise.resolve();
    if (button !== undefined && button !== this.pushToTalkButton) return Promise.resolve();
    this.pushToTalkButton = null;
    return this.pushToTalk(false);
  }

  // The pointer left the button: a phrase held with the mouse ends, one
  // held with the space bar goes on.
  pointerLeftMicrophone() {
    if (this.pushToTalkButton === SPACE_BAR) return Promise.resolve();
    return this.microphoneReleased();
  }

  pushToTalk(active) {
    return this.invoke('ptt_set', { active }).then(ignore, (error) => this.fail(errorText(error)));
  }

  // Each transcript is an entry {id, text, when}, so that what refers to
  // one (the "Copied" marker) stays with it while newer ones push it down
  // the list.
  transcriptArrived(text) {
    const entry = { id: ++this.transcriptsSeen, text, when: this.now() };
    this.set({ transcripts: prepend(this.state.transcripts, entry, TRANSCRIPT_LIMIT) });
    this.storeHistory();
  }

  // `id` is the entry's; the marker follows that entry wherever it moves.
  copyTranscript(id) {
    const entry = this.state.transcripts.find((transcript) => transcript.id === id);
    if (entry === undefined) return Promise.resolve();
    return this.copyText(entry.text).then(() => {
      const token = ++this.copiedToken;
      this.set({ copied: id });
      this.timers.setTimeout(() => {
        if (token === this.copiedToken) this.set({ copied: null });
      }, COPIED_MS);
    }, ignore);
  }

  unsentPhrasesListed(list) {
    this.unsentListSeen = true;
    this.unsentListed = readPhrases(list);
    this.showUnsentPhrases();
  }

  showUnsentPhrases() {
    this.set({
      unsentPhrases: visibleRows(this.unsentListed, {
        gone: this.unsentGone,
        retrying: this.unsentRetrying,
        errors: this.unsentErrors,
      }),
    });
  }

  // Sends the kept phrase `id` to the recogniser again; one retry of a
  // phrase at a time. The program itself copies the text and shows it as a
  // transcript; the row goes without waiting for its new list.
  retryUnsentPhrase(id) {
    if (this.unsentRetrying.has(id) || !this.state.unsentPhrases.some((row) => row.id === id)) {
      return Promise.resolve();
    }
    this.unsentRetrying.add(id);
    this.unsentErrors.delete(id);
    this.showUnsentPhrases();
    return this.invoke('retry_unsent_phrase', { id })
      .then(
        (text) => {
          this.unsentGone.add(id);
          this.showRetriedNote(retriedNote(typeof text === 'string' ? text : ''));
        },
        (error) => this.unsentErrors.set(id, errorText(error)),
      )
      .finally(() => {
        this.unsentRetrying.delete(id);
        this.showUnsentPhrases();
      });
  }

  // The row goes at once and comes back with the refusal if the program
  // keeps the phrase. A phrase being retried stays until its answer.
  discardUnsentPhrase(id) {
    if (this.unsentRetrying.has(id) || this.unsentGone.has(id)) return Promise.resolve();
    this.unsentGone.add(id);
    this.unsentErrors.delete(id);
    this.showUnsentPhrases();
    return this.invoke('discard_unsent_phrase', { id }).then(ignore, (error) => {
      this.unsentGone.delete(id);
      this.unsentErrors.set(id, errorText(error));
      this.showUnsentPhrases();
    });
  }

  showRetriedNote(text) {
    const token = ++this.unsentNoteToken;
    this.set({ unsentNote: text });
    this.timers.setTimeout(() => {
      if (token === this.unsentNoteToken) this.set({ unsentNote: null });
    }, RETRIED_NOTE_MS);
  }

  showWindow() {
    Promise.resolve()
      .then(() => this.showWindowNow())
      .catch(ignore);
  }

  set(change) {
    Object.assign(this.state, change);
    this.changed();
  }

  // Keeps the rules that follow every change: an English-only model speaks
  // English, and the device lists are polled while no microphone is there
  // or dictation is on.
  changed() {
    const derived = this.derived;
    if (derived.englishOnly && this.state.settings.language !== 'en') {
      this.changeSettings({ language: 'en' });
      return;
    }
    const poll = this.state.inputDevices.length === 0 || derived.on;
    if (poll && this.pollTimer === null && this.subscriptions.length > 0) {
      this.pollTimer = this.timers.setInterval(() => this.refreshDevices(), DEVICE_POLL_MS);
    } else if (!poll && this.pollTimer !== null) {
      this.timers.clearInterval(this.pollTimer);
      this.pollTimer = null;
    }
    this.onChange('state');
  }

  read(key) {
    try {
      return this.storage.get(key);
    } catch {
      return null;
    }
  }

  write(key, text) {
    try {
      this.storage.set(key, text);
    } catch {
      // A full or unavailable storage loses the choice; the program still has it.
    }
  }

  forget(key) {
    try {
      this.storage.remove(key);
    } catch {
      // What an unavailable storage holds cannot come back through it either.
    }
  }
}
