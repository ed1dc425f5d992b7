// A first dashboard: the live status, a few actions and the activity lines.
(function () {
  'use strict';

  // Every event the page has received, oldest first.
  const received = [];
  Object.defineProperty(window, 'dezivEventLog', { value: received });

  const activity = document.getElementById('activity');
  function log(line) {
    const item = document.createElement('li');
    item.textContent = line;
    activity.prepend(item);
    while (activity.children.length > 40) activity.lastElementChild.remove();
  }

  function pillFor(status) {
    if (status.engineRunning && status.busy) return ['Transcribing…', 'busy'];
    if (status.engineRunning && status.recording) return ['Recording', 'rec'];
    if (status.engineRunning && status.armed) return ['Ready', 'live'];
    if (status.engineRunning) return ['Ready', 'idle'];
    return ['Off', 'off'];
  }

  function showStatus(status) {
    for (const cell of document.querySelectorAll('#status dd')) {
      const value = status[cell.dataset.key];
      cell.textContent =
        value === null || value === undefined ? '—' : typeof value === 'boolean' ? (value ? 'yes' : 'no') : String(value);
    }
    const [text, tone] = pillFor(status);
    const pill = document.getElementById('pill');
    pill.textContent = text;
    pill.dataset.tone = tone;
  }

  for (const name of ['voice://status', 'voice://transcript', 'voice://level',
    'voice://model-progress', 'voice://model-ready', 'voice://engine-phase', 'voice://log',
    'voice://open-dashboard']) {
    deziv.listen(name, (event) => received.push(event));
  }
  deziv.listen('voice://status', (event) => showStatus(event.payload));
  deziv.listen('voice://log', (event) => log(String(event.payload)));

  deziv.invoke('get_app_version').then((version) => {
    document.getElementById('version').textContent = 'v' + version;
  }, log);
  deziv.invoke('status').then(showStatus, log);

  document.getElementById('show-dashboard').addEventListener('click', () => {
    deziv.invoke('show_dashboard').catch(log);
  });
  document.getElementById('stop-listening').addEventListener('click', () => {
    deziv.invoke('stop_listening').catch(log);
  });
  document.getElementById('minimize').addEventListener('click', () => deziv.window.minimize());
  document.getElementById('close').addEventListener('click', () => deziv.window.close());
})();
