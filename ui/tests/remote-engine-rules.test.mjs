import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  connectionTestText,
  keyStateText,
  keyTravels,
  remoteCaFileProblem,
  remoteHost,
  remoteModelProblem,
  remoteUrlProblem,
  speechDestinationText,
} from '../remote-engine-rules.mjs';

test('the addresses the program takes, as the card checks them', () => {
  const cases = [
    ['', false, null],
    ['https://gpu-box.lan:8443', false, null],
    ['https://gpu-box.lan/speech/', false, null],
    ['https://[::1]:9000', false, null],
    ['http://gpu-box.lan:8080', true, null],
    ['http://gpu-box.lan:8080', false, 'This address is plain http: tick "Send speech unencrypted" to use it.'],
    ['ftp://gpu-box.lan', false, 'The address must start with https:// or http://.'],
    ['gpu-box.lan:8443', false, 'This is not an address: write it as https://host:port.'],
    ['https://', false, 'This is not an address: write it as https://host:port.'],
    ['https://user:secret@gpu-box.lan', false,
      'Leave the user name and password out of the address; give the key below.'],
    ['https://gpu-box.lan/?token=1', false, 'The address must not have a query (?) or a fragment (#).'],
    ['https://gpu-box.lan/#x', false, 'The address must not have a query (?) or a fragment (#).'],
    ['https://gpu-box.lan\r\nX: 1', false, 'This is not an address: write it as https://host:port.'],
    [`https://${'a'.repeat(2048)}`, false, 'This is not an address.'],
  ];
  for (const [url, allowHttp, problem] of cases) {
    assert.equal(remoteUrlProblem(url, allowHttp), problem, url);
  }
  assert.equal(remoteModelProblem('Systran/faster-whisper-small'), null);
  assert.notEqual(remoteModelProblem('whisper-1\r\n'), null);
  assert.notEqual(remoteModelProblem('m'.repeat(129)), null);
  assert.equal(remoteCaFileProblem(''), null);
  assert.equal(remoteCaFileProblem('/etc/ssl/home-ca.pem'), null);
  assert.notEqual(remoteCaFileProblem('home-ca.pem'), null);
});

test('where speech goes, and whether the key goes with it', () => {
  const remote = (remoteUrl) => ({ engineLocation: 'remote', remoteUrl });
  assert.equal(speechDestinationText({ engineLocation: 'local', remoteUrl: 'https://a' }), null);
  assert.equal(speechDestinationText(remote('https://gpu-box.lan:8443/x')), 'Speech goes to gpu-box.lan');
  assert.equal(speechDestinationText(remote('http://[::1]:9')), 'Speech goes to [::1]');
  assert.equal(speechDestinationText(remote('')), 'Speech goes to another machine');
  assert.equal(remoteHost('not an address'), null);

  for (const [url, travels] of [
    ['https://gpu-box.lan', true],
    ['http://gpu-box.lan', false],
    ['http://127.0.0.1:8080', true],
    ['http://localhost:8080', true],
    ['http://[::1]:8080', true],
    ['http://127.0.0.1.evil.example', false],
    ['', false],
  ]) {
    assert.equal(keyTravels(url), travels, url);
  }
});

test('the texts of the connection test and the key', () => {
  assert.equal(connectionTestText(null), null);
  assert.equal(connectionTestText({ running: true }), 'Testing…');
  assert.equal(
    connectionTestText({ running: false, result: { ok: true, latencyMs: 84, detail: ' [BLANK_AUDIO]\n' } }),
    'Connected — 84 ms round trip; the server answered “[BLANK_AUDIO]”.',
  );
  assert.equal(
    connectionTestText({ running: false, result: { ok: true, latencyMs: 9, detail: '' } }),
    'Connected — 9 ms round trip; the server answered no text for the silence.',
  );
  assert.equal(
    connectionTestText({ running: false, result: { ok: false, latencyMs: 3, detail: 'The speech server refused the key.' } }),
    'Test failed: The speech server refused the key.',
  );
  assert.equal(keyStateText({ present: null, keeping: null }), '');
  assert.equal(keyStateText({ present: true, keeping: 'keyring' }), 'Key set — kept in your desktop keyring.');
  assert.match(keyStateText({ present: true, keeping: 'memory' }), /for this run only/);
  assert.match(keyStateText({ present: false, keeping: 'memory' }), /for this run only/);
});
