// HotkeyCapture: a button that shows the global shortcut as key caps and,
// once clicked, records the next shortcut pressed anywhere in the window.
// Escape ends the capture with no change; Tab is never captured, so the
// keyboard can always leave.

import { keyCapElements } from './controls.mjs';
import { capturedShortcut, hotkeyButtonName } from './keys.mjs';
import { el } from './shared.mjs';

export class HotkeyCapture {
  // onShortcut(accelerator) receives each new shortcut; never a blank one,
  // nor one the program would refuse. `refusalElement` says why a pressed
  // shortcut was not taken; it belongs beside `element`. `describedBy` names
  // the hint under them.
  constructor({ onShortcut, describedBy }) {
    this.onShortcut = onShortcut;
    this.accelerator = null;
    this.capturing = false;
    this.refusal = '';
    this.refusalElement = el('div', {
      class: 'hint hotkey-refusal',
      id: 'hotkey-refusal',
      role: 'status',
      hidden: true,
    });
    this.element = el('button', {
      class: 'hotkey-capture',
      id: 'hotkey-capture',
      title: 'Click, then press your shortcut',
      'aria-describedby': ['hotkey-refusal', describedBy].filter(Boolean).join(' '),
    });
    this.element.addEventListener('click', () => (this.capturing ? this.stop() : this.start()));
    this.element.addEventListener('blur', () => this.stop());
    // Ahead of every other handler of the window, and none of them sees it,
    // except Tab: it goes on to move the focus, which ends the capture.
    this.onKey = (event) => {
      const press = capturedShortcut(event);
      if (press.action === 'pass') {
        this.stop();
        return;
      }
      event.preventDefault();
      event.stopImmediatePropagation();
      if (press.action === 'ignore') return;
      if (press.action === 'refuse') {
        // Capturing goes on, so the next press can be a better shortcut.
        this.refusal = press.reason;
        this.draw();
        return;
      }
      this.stop();
      if (press.action === 'set') this.onShortcut(press.accelerator);
    };
  }

  start() {
    if (this.capturing) return;
    this.capturing = true;
    this.refusal = '';
    window.addEventListener('keydown', this.onKey, true);
    this.draw();
  }

  stop() {
    if (!this.capturing) return;
    this.capturing = false;
    this.refusal = '';
    window.removeEventListener('keydown', this.onKey, true);
    this.draw();
  }

  update(accelerator) {
    if (accelerator === this.accelerator) return;
    this.accelerator = accelerator;
    this.draw();
  }

  draw() {
    this.refusalElement.textContent = this.refusal;
    this.refusalElement.hidden = this.refusal === '';
    this.element.classList.toggle('capturing', this.capturing);
    // While capturing, the button's words are its name.
    if (this.capturing) {
      this.element.removeAttribute('aria-label');
      this.element.replaceChildren('Press keys… ', el('span', { class: 'muted' }, 'Esc to cancel'));
    } else {
      this.element.setAttribute('aria-label', hotkeyButtonName(this.accelerator));
      this.element.replaceChildren(...keyCapElements(this.accelerator));
    }
  }
}
