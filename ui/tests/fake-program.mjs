// A stand-in for the program behind the dashboard: commands answered from a
// table, events sent by hand, storage, window and timers recorded.

export const CATALOG = [
  { id: 'tiny.en', label: 'Fast', description: 'Fastest.', sizeMb: 75, multilingual: false },
  { id: 'base.en', label: 'Balanced', description: 'Fast.', sizeMb: 142, multilingual: false },
  { id: 'small.en', label: 'Accurate', description: 'Good.', sizeMb: 466, multilingual: false },
  { id: 'small', label: 'Multilingual', description: 'Many languages.', sizeMb: 466, multilingual: true },
  { id: 'large-v3-turbo', label: 'Best', description: 'Best.', sizeMb: 1549,
    multilingual: true },
].map((model) => ({ ...model, downloaded: false }));

export function catalogWith(...downloaded) {
  return CATALOG.map((model) => ({ ...model, downloaded: downloaded.includes(model.id) }));
}

export class FakeProgram {
  // answers: command name -> value, or a function (args) -> value; a
  // function may throw (a text) to refuse.
  constructor(answers = {}) {
    this.answers = {
      get_app_version: '0.3.2',
      engine_binary_present: true,
      set_config: null,
      set_hotkey: null,
      list_models: CATALOG,
      list_input_devices: ['Built-in microphone'],
      list_output_devices: ['Speakers'],
      ducking_available: true,
      status: { armed: false, recording: false, busy: false, engineRunning: false, modelId: null },
      download_model: null,
      hotkey_service: { kind: 'x11', trigger: '' },
      cancel_download: null,
      start_engine: null,
      start_listening: null,
      stop_engine: null,
      ptt_set: null,
      list_unsent_phrases: [],
      retry_unsent_phrase: '',
      discard_unsent_phrase: null,
      test_remote_engine: { ok: true, latencyMs: 42, detail: 'Hello.' },
      set_remote_key: null,
      remote_key_present: false,
      remote_key_keeping: 'keyring',
      ...answers,
    };
    this.calls = [];
    this.handlers = new Map();
    this.store = new Map();
    this.shown = 0;
    this.copied = [];
    this.timers = new FakeTimers();
    // The wall clock the page reads, in milliseconds since 1970.
    this.clock = new Date(2026, 11, 14, 14, 5).getTime();
  }

  invoke = (name, args = {}) => {
    this.calls.push({ name, args: structuredClone(args) });
    if (!(name in this.answers)) return Promise.reject(`command ${name} not found`);
    const answer = this.answers[name];
    try {
      return Promise.resolve(typeof answer === 'function' ? answer(args) : structuredClone(answer));
    } catch (error) {
      return Promise.reject(error);
    }
  };

  listen = (name, handler) => {
    if (!this.handlers.has(name)) this.handlers.set(name, new Set());
    this.handlers.get(name).add(handler);
    return () => this.handlers.get(name).delete(handler);
  };

  emit(name, payload) {
    for (const handler of this.handlers.get(name) ?? []) handler({ event: name, payload });
  }

  called(name) {
    return this.calls.filter((call) => call.name === name).map((call) => call.args);
  }

  names() {
    return this.calls.map((call) => call.name);
  }

  // What the DashboardModel is given.
  get dependencies() {
    return {
      invoke: this.invoke,
      listen: this.listen,
      storage: {
        get: (key) => (this.store.has(key) ? this.store.get(key) : null),
        set: (key, text) => this.store.set(key, text),
        remove: (key) => this.store.delete(key),
      },
      showWindow: () => {
        this.shown++;
        return Promise.resolve(null);
      },
      copyText: (text) => {
        if (this.clipboardBroken) return Promise.reject(new Error('no clipboard'));
        this.copied.push(text);
        return Promise.resolve();
      },
      timers: this.timers,
      now: () => this.clock,
    };
  }
}

export class FakeTimers {
  constructor() {
    this.now = 0;
    this.next = 1;
    this.pending = new Map();
  }

  setTimeout = (fn, ms) => this.add(fn, ms, false);
  setInterval = (fn, ms) => this.add(fn, ms, true);
  clearTimeout = (id) => this.pending.delete(id);
  clearInterval = (id) => this.pending.delete(id);

  add(fn, ms, repeat) {
    const id = this.next++;
    this.pending.set(id, { fn, ms, at: this.now + ms, repeat });
    return id;
  }

  intervals() {
    return [...this.pending.values()].filter((timer) => timer.repeat).map((timer) => timer.ms);
  }

  advance(ms) {
    const end = this.now + ms;
    for (;;) {
      const due = [...this.pending.entries()]
        .filter(([, timer]) => timer.at <= end)
        .sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      const [id, timer] = due;
      this.now = timer.at;
      if (timer.repeat) timer.at += timer.ms;
      else this.pending.delete(id);
      timer.fn();
    }
    this.now = end;
  }
}

// A promise settled by hand, for a command still running while a test looks.
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

// Lets every promise chain of the fakes run to its end.
export async function settle() {
  for (let i = 0; i < 30; i++) await new Promise((resolve) => setImmediate(resolve));
}
