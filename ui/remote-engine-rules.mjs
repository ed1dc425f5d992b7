// Recognition on another machine, as the page sees it: whether the settings
// send speech elsewhere and to which host, the address check the program
// makes (mirrored, so that the settings card can say what is wrong before
// the program refuses the record), and the texts of the Recognition card.
// No DOM.

export const ENGINE_LOCATIONS = Object.freeze([
  { value: 'local', label: 'This computer' },
  { value: 'remote', label: 'Another machine' },
]);

export const REMOTE_APIS = Object.freeze([
  {
    value: 'whisper-server',
    label: 'whisper-server',
    hint: "whisper.cpp's own server: the same request as the engine on this computer.",
  },
  {
    value: 'openai',
    label: 'OpenAI-compatible',
    hint: 'Servers of the /v1/audio/transcriptions interface (faster-whisper, vLLM, hosted services).',
  },
]);

export const LONGEST_REMOTE_URL = 2048;
export const LONGEST_REMOTE_MODEL = 128;

const hasControlCharacters = (text) => /[\u0000-\u001f\u007f]/.test(text);

// The address's parts as the program reads them, or null when it is none.
function parsed(url) {
  if (typeof url !== 'string' || url === '' || hasControlCharacters(url)) return null;
  try {
    return new URL(url);
  } catch {
    return null;
  }
}

export function isRemote(settings) {
  return settings?.engineLocation === 'remote';
}

// The host speech goes to ("gpu-box.lan", "[::1]"), or null when the
// address is none.
export function remoteHost(url) {
  const address = parsed(url);
  return address && address.hostname !== '' ? address.hostname : null;
}

// The dashboard's and the widget's line while speech goes elsewhere; null
// with the engine on this computer.
export function speechDestinationText(settings) {
  if (!isRemote(settings)) return null;
  const host = remoteHost(settings.remoteUrl);
  return host ? `Speech goes to ${host}` : 'Speech goes to another machine';
}

// What is wrong with the address for the program, as a sentence for the
// card, or null when it takes it. An empty address is taken: the card asks
// for one where the remote engine is chosen.
export function remoteUrlProblem(url, allowHttp) {
  if (url === '') return null;
  if (typeof url !== 'string' || url.length > LONGEST_REMOTE_URL) return 'This is not an address.';
  const address = parsed(url);
  if (!address || address.hostname === '' || !/^[a-z][a-z0-9+.-]*:\/\//i.test(url)) {
    return 'This is not an address: write it as https://host:port.';
  }
  if (address.protocol !== 'https:' && address.protocol !== 'http:') {
    return 'The address must start with https:// or http://.';
  }
  if (address.username !== '' || address.password !== '') {
    return 'Leave the user name and password out of the address; give the key below.';
  }
  if (address.search !== '' || address.hash !== '' || /[?#]/.test(url)) {
    return 'The address must not have a query (?) or a fragment (#).';
  }
  if (address.protocol === 'http:' && allowHttp !== true) {
    return 'This address is plain http: tick "Send speech unencrypted" to use it.';
  }
  return null;
}

export function isPlainHttp(url) {
  return parsed(url)?.protocol === 'http:';
}

export function remoteModelProblem(model) {
  if (typeof model !== 'string' || model.length > LONGEST_REMOTE_MODEL || hasControlCharacters(model)) {
    return 'Give the model name the server knows, in at most 128 characters.';
  }
  return null;
}

export function remoteCaFileProblem(path) {
  if (path === '') return null;
  if (typeof path !== 'string' || !path.startsWith('/') || hasControlCharacters(path)) {
    return 'Give the full path of the certificate file, starting with /.';
  }
  return null;
}

// The line under "Test connection": null before the first test.
export function connectionTestText(test) {
  if (!test) return null;
  if (test.running) return 'Testing…';
  const result = test.result ?? {};
  if (result.ok !== true) return `Test failed: ${result.detail || 'no answer'}`;
  const answer = String(result.detail ?? '').trim();
  const heard = answer === '' ? 'no text for the silence' : `“${answer}”`;
  return `Connected — ${result.latencyMs} ms round trip; the server answered ${heard}.`;
}

// Where the key is, for the line beside the key field.
export function keyStateText({ present, keeping }) {
  if (present === null) return '';
  if (keeping === 'memory') {
    return present
      ? 'Key set — kept in memory for this run only: no keyring (Secret Service) answered.'
      : 'No key set. No keyring (Secret Service) answered: a key would be kept for this run only.';
  }
  return present ? 'Key set — kept in your desktop keyring.' : 'No key set.';
}

// Whether the key travels with the requests to `url`: over https, or to
// this machine.
export function keyTravels(url) {
  const address = parsed(url);
  if (!address) return false;
  if (address.protocol === 'https:') return true;
  const host = address.hostname;
  return host === 'localhost' || host === '[::1]' || /^127(\.\d+){3}$/.test(host);
}
