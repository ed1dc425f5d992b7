// A first status widget: a pill with the dictation state. Drag it to move it,
// double-click to open the dashboard, right-click for the menu.
(function () {
  'use strict';

  const received = [];
  Object.defineProperty(window, 'dezivEventLog', { value: received });

  function stateOf(status) {
    if (status.busy) return ['Transcribing…', 'busy'];
    if (status.recording) return ['Recording', 'rec'];
    if (status.armed) return ['Listening', 'live'];
    if (status.engineRunning) return ['Ready', 'idle'];
    return ['Off', 'off'];
  }

  function showStatus(status) {
    const [text, tone] = stateOf(status);
    document.getElementById('label').textContent = text;
    document.getElementById('pill').dataset.tone = tone;
  }

  for (const name of ['voice://status', 'voice://transcript', 'voice://level',
    'voice://model-progress', 'voice://model-ready', 'voice://engine-phase', 'voice://log',
    'voice://open-dashboard']) {
    deziv.listen(name, (event) => received.push(event));
  }
  deziv.listen('voice://status', (event) => showStatus(event.payload));
  deziv.invoke('status').then(showStatus, () => {});

  const pill = document.getElementById('pill');
  pill.addEventListener('mousedown', (event) => {
    if (event.button === 0 && event.detail === 2) deziv.invoke('show_dashboard').catch(() => {});
  });
  document.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    deziv.invoke('show_overlay_menu').catch(() => {});
  });
})();
