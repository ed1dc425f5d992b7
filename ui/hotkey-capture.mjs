// HotkeyCapture: a button that shows the global shortcut as key caps and,
// once clicked, records the next shortcut pressed anywhere in the window.

import { keyCapElements } from './controls.mjs';
import { capturedShortcut } from './keys.mjs';
import { el } from './shared.mjs';

export class HotkeyCapture {
  // onShortcut(accelerator) receives each new shortcut; never a blank one.
  constructor({ onShortcut }) {
    this.onShortcut = onShortcut;
    this.accelerator = null;
    this.capturing = false;
    this.element = el('button', {
      class: 'hotkey-capture',
      id: 'hotkey-capture',
      title: 'Click, then press your shortcut',
    });
    this.element.addEventListener('click', () => (this.capturing ? this.stop() : this.start()));
    this.element.addEventListener('blur', () => this.stop());
    // Ahead of every other handler of the window, and none of them sees it.
    this.onKey = (event) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      const press = capturedShortcut(event);
      if (press.action === 'ignore') return;
      this.stop();
      if (press.action === 'set') this.onShortcut(press.accelerator);
    };
  }

  start() {
    if (this.capturing) return;
    this.capturing = true;
    window.addEventListener('keydown', this.onKey, true);
    this.draw();
  }

  stop() {
    if (!this.capturing) return;
    this.capturing = false;
    window.removeEventListener('keydown', this.onKey, true);
    this.draw();
  }

  update(accelerator) {
    if (accelerator === this.accelerator) return;
    this.accelerator = accelerator;
    this.draw();
  }

  draw() {
    this.element.classList.toggle('capturing', this.capturing);
    if (this.capturing) {
      this.element.replaceChildren('Press keys… ', el('span', { class: 'muted' }, 'Esc to cancel'));
    } else {
      this.element.replaceChildren(...keyCapElements(this.accelerator));
    }
  }
}
