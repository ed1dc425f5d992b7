// The dashboard's rules that follow from its state alone: the current model,
// the setup problems, whether dictation can start, the texts around the
// microphone button, the capped lists, the model card. No DOM.

import { megabytesText, sizeText } from './format.mjs';
import { keyCaps } from './keys.mjs';

export const TRANSCRIPT_LIMIT = 200;
export const LOG_LIMIT = 40;

export const MODES = Object.freeze([
  { value: 'push_to_talk', label: 'Push-to-talk' },
  { value: 'toggle', label: 'Toggle' },
  { value: 'continuous', label: 'Continuous' },
]);

export const PROBLEM_NO_MODEL = 'No speech model downloaded';
export const PROBLEM_NO_HOTKEY = 'No global hotkey set';
export const PROBLEM_NO_MICROPHONE = 'No microphone detected';
export const PROBLEM_NO_SERVER = 'No speech server address set';

// The program's outcome text for a download the user stopped.
export const DOWNLOAD_CANCELLED = 'Download cancelled.';

// A new list with `item` first and at most `limit` entries.
export function prepend(list, item, limit) {
  return [item, ...list].slice(0, limit);
}

export function currentModel(models, modelId) {
  return models.find((model) => model.id === modelId);
}

// A model as every place names it: "Accurate (small.en)"; one the catalog
// does not know by its id alone.
export function modelName(models, modelId) {
  const model = Array.isArray(models) ? currentModel(models, modelId) : undefined;
  return model?.label ? `${model.label} (${model.id})` : String(modelId ?? '');
}

// A model known from the catalog says so itself; otherwise the ".en" ending
// of its id tells.
export function isEnglishOnly(models, modelId) {
  const model = currentModel(models, modelId);
  if (model) return !model.multilingual;
  return typeof modelId === 'string' && modelId.endsWith('.en');
}

export function isDownloading(download, modelId) {
  return download !== null && download !== undefined && download.id === modelId;
}

// Why the program did not take `hotkey`, from its answer to set_hotkey, as
// a setup problem; null when the answer says nothing another key would mend
// (the desktop offers no key grabs at all, as under Wayland without X11:
// dictation then runs from the desktop's own shortcuts). After such a
// failure the program holds no hotkey at all, so the user has to pick one.
export function hotkeyProblem(hotkey, error) {
  if (typeof error !== 'string') return null;
  const keys = keyCaps(hotkey).join('+');
  if (hotkeyTaken(error)) {
    return `The hotkey ${keys} is taken by another program — choose another key.`;
  }
  if (error.startsWith('Invalid hotkey: ') ||
      error.startsWith("Couldn't register hotkey: this keyboard has no ")) {
    return `The hotkey ${keys} is not valid — choose another key.`;
  }
  return null;
}

// Whether the program's refusal says another program holds the key, as
// opposed to a key that is not valid.
export function hotkeyTaken(error) {
  return typeof error === 'string' && error.startsWith("Couldn't register hotkey: ") &&
    error.endsWith(' is already taken by another application');
}

// Where on the dashboard each setup problem is mended: "model", "hotkey",
// "microphone" (places of the settings view).
export function problemPlace(problem) {
  if (problem === PROBLEM_NO_MODEL) return 'model';
  if (problem === PROBLEM_NO_MICROPHONE) return 'microphone';
  return 'hotkey';
}

// The setup banner's action, {label, place}: the first problem's place, and
// for a single problem a label that says what to do there.
export function setupAction(problems) {
  const place = problemPlace(problems[0]);
  if (problems.length > 1) return { label: 'Open settings', place };
  const labels = { model: 'Choose a model', hotkey: 'Choose another key', microphone: 'Choose a microphone' };
  return { label: labels[place], place };
}

// `hotkeyError` is the program's refusal of the current hotkey, or null.
// `remoteUrl` is the speech server's address when the remote engine is
// chosen (which needs no model here), undefined otherwise.
export function setupProblems({ models, modelId, download, hotkey, hotkeyError, inputDevices, remoteUrl }) {
  const problems = [];
  const model = currentModel(models, modelId);
  if (remoteUrl !== undefined) {
    if (remoteUrl === '') problems.push(PROBLEM_NO_SERVER);
  } else if (models.length > 0 && !(model && model.downloaded) && !isDownloading(download, modelId)) {
    problems.push(PROBLEM_NO_MODEL);
  }
  if (typeof hotkey !== 'string' || hotkey.trim() === '') {
    problems.push(PROBLEM_NO_HOTKEY);
  } else {
    const refused = hotkeyProblem(hotkey, hotkeyError);
    if (refused !== null) problems.push(refused);
  }
  if (inputDevices.length === 0) problems.push(PROBLEM_NO_MICROPHONE);
  return problems;
}

// The setup banner's text for a single problem. A problem that already says
// what to do, as a whole sentence, stands alone; a missing microphone is
// something to plug in, not a step of the setup.
export function setupBannerText(problem) {
  if (problem === PROBLEM_NO_MICROPHONE) return `${problem} — connect one to start dictating.`;
  return problem.endsWith('.') ? problem : `${problem} — finish setup to start dictating.`;
}

// With the remote engine (`remote`) neither the engine here nor a model is
// needed.
export function isReady({ enginePresent, models, modelId, problems, remote = false }) {
  if (remote) return problems.length === 0;
  const model = currentModel(models, modelId);
  return enginePresent && !!(model && model.downloaded) && problems.length === 0;
}

// The model a start uses: the chosen one when it is downloaded, else the
// first downloaded one in catalog order, else none.
export function startModel(models, modelId) {
  const downloaded = models.filter((model) => model.downloaded);
  return downloaded.find((model) => model.id === modelId) ?? downloaded[0] ?? null;
}

// `busy` is whether a phrase is being transcribed.
export function microphoneCaption({ on, mode, recording, busy = false }) {
  if (!on) return 'Turn on to start';
  if (busy && !recording) return 'Transcribing…';
  if (mode === 'push_to_talk') return recording ? 'Recording — release' : 'Hold to talk';
  if (mode === 'continuous') return recording ? 'Listening…' : 'Listening — just speak';
  return recording ? 'Recording — tap to stop' : 'Tap to dictate';
}

export function hotkeyLead(mode) {
  return mode === 'push_to_talk' ? 'or hold' : 'or press';
}

// The microphone button's look: "off", "ready" or "recording".
export function microphoneState({ on, recording }) {
  if (!on) return 'off';
  return recording ? 'recording' : 'ready';
}

// One entry of the model drop-down: "Accurate (small.en) · 466 MB · downloaded".
export function modelOptionText(model) {
  const parts = [modelName([model], model.id), megabytesText(model.sizeMb)];
  if (model.downloaded) parts.push('downloaded');
  return parts.join(' · ');
}

// The chosen model's file name, for a user who fetches it on another machine
// and adds it with "Use a model file…".
export function modelFileText(model) {
  if (!model?.file) return '';
  return `File: ${model.file} — fetched elsewhere, it can be added with "Use a model file…".`;
}

// Why a download failed, in a few words for the model card, from the
// program's outcome text; a text it does not know stays as it is.
export function downloadFailureReason(message) {
  const text = String(message ?? '');
  if (/could not resolve|couldn't resolve|failed to connect|couldn't connect|connection refused|network is unreachable|timed out|timeout/i.test(text)) {
    return 'no connection';
  }
  const status = /returned error: (\d+)/.exec(text)?.[1];
  if (status === '404' || status === '410') return 'the file is not on the server';
  if (status) return `the server answered ${status}`;
  if (text.startsWith('download read error: ')) return 'the connection broke off';
  if (text.startsWith('Integrity check failed')) return 'the file arrived damaged';
  if (/^(write error|couldn't create file|couldn't finalize file): /.test(text)) {
    return /no space/i.test(text) ? 'the disk is full' : "couldn't save it in the models folder";
  }
  return text;
}

// A model file the engine could not load: the engine was loading `before`'s
// model and ended with an error status of its own (its last words say why)
// while doing so. Other failures to start (a port taken, the engine missing,
// a start called off) say nothing about the file. {modelId, message} or null.
export function modelLoadFailure(before, phase) {
  if (phase?.phase !== 'error' || before?.phase !== 'loading') return null;
  if (before.modelId !== phase.modelId) return null;
  const message = String(phase.message ?? '');
  if (!message.startsWith('The speech engine stopped unexpectedly (exit status ')) return null;
  return { modelId: phase.modelId, message };
}

// What the model card shows under its picker, first match wins:
// {kind: "downloading", percent, text}, {kind: "failed", text} (a download
// of this model that failed), {kind: "loading"}, {kind: "unloadable", text}
// (a file of this model the engine could not load), {kind: "missing"},
// {kind: "downloaded", text} or {kind: "none"}. `downloadFailure` is
// {id, message} or null, `loadFailure` {modelId, message} or null.
export function modelCardState({
  models,
  modelId,
  download,
  loadingThisModel,
  on,
  loadedModel,
  downloadFailure = null,
  loadFailure = null,
}) {
  if (isDownloading(download, modelId)) {
    const total = download.total > 0 ? download.total : 0;
    let text = `Downloading… ${sizeText(download.received)}`;
    if (total > 0) text += ` / ${sizeText(total)}`;
    const percent = total > 0 ? Math.round((download.received / total) * 100) : 0;
    return { kind: 'downloading', percent, text };
  }
  const model = currentModel(models, modelId);
  if (downloadFailure?.id === modelId && !(model && model.downloaded)) {
    return { kind: 'failed', text: `Download failed — ${downloadFailureReason(downloadFailure.message)}.` };
  }
  if (loadingThisModel) return { kind: 'loading' };
  if (loadFailure?.modelId === modelId && model && model.downloaded) {
    const why = /\(exit status \d+: (.*)\)$/.exec(loadFailure.message)?.[1];
    const text = why
      ? `The engine couldn't load this model file: ${why}. Delete it and download it again.`
      : "The engine couldn't load this model file. Delete it and download it again.";
    return { kind: 'unloadable', text, detail: loadFailure.message };
  }
  if (model && !model.downloaded) return { kind: 'missing' };
  if (model && model.downloaded) {
    return { kind: 'downloaded', text: on ? `Loaded: ${modelName(models, loadedModel)}` : 'Ready' };
  }
  return { kind: 'none' };
}
