// A settings list edited in text fields: the custom words in one text area,
// the replacements in rows of two. What the user types stays as typed (a
// line too long, a row with nothing to replace yet) and is saved after a
// pause in typing or on leaving the field; the fields are filled from the
// settings only when the list changed from elsewhere: the record read at
// start, or a refused list put back. No DOM.

import { sameValue } from './settings-rules.mjs';
import { TypingPause } from './typing-pause.mjs';

export class ListField {
  // model: the DashboardModel; field: the settings' key; typed(): the list
  // that the fields hold now, as it is sent; show(list): fills the fields
  // with a list from elsewhere.
  constructor({ model, field, typed, show }) {
    this.model = model;
    this.field = field;
    this.typed = typed;
    this.show = show;
    // The settings' list that the fields show or last saved.
    this.own = undefined;
    this.pause = new TypingPause({ timers: model.timers, save: () => this.save() });
  }

  edited() {
    this.pause.typed();
  }

  left() {
    this.pause.flush();
  }

  // For an edit that is done at once, as a row removed.
  saveNow() {
    this.pause.cancel();
    this.save();
  }

  // The settings' list is taken as the fields' own before the change goes
  // out, since the change draws the page at once.
  save() {
    const list = this.typed();
    const held = this.model.state.settings[this.field];
    if (sameValue(list, held)) {
      this.own = held;
      return;
    }
    this.own = list;
    this.model.changeSettings({ [this.field]: list });
  }

  draw(settings) {
    const list = settings[this.field];
    if (list === this.own) return;
    this.pause.cancel();
    this.own = list;
    this.show(list);
  }
}
