// Saves a text field's edits once the user pauses or leaves the field, not
// at every keystroke: each save hands the program the whole settings record,
// and a half-typed word is not worth sending. No DOM.

export const TYPING_PAUSE_MS = 800;

export class TypingPause {
  // timers {setTimeout, clearTimeout}; save() stores the field's value.
  constructor({ timers, save, ms = TYPING_PAUSE_MS }) {
    this.timers = timers;
    this.save = save;
    this.ms = ms;
    this.timer = null;
  }

  get pending() {
    return this.timer !== null;
  }

  // Every edit starts the pause again.
  typed() {
    this.cancel();
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      this.save();
    }, this.ms);
  }

  // Leaving the field saves what is waiting at once.
  flush() {
    if (!this.pending) return;
    this.cancel();
    this.save();
  }

  // For edits that the settings shown have since replaced.
  cancel() {
    if (this.timer === null) return;
    this.timers.clearTimeout(this.timer);
    this.timer = null;
  }
}
