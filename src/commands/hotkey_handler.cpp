/*
 * Turns one key event into at most one action on the target, by the mode read at that event.
 */
#include "commands/hotkey_handler.hpp"

namespace deziv {

void handle_hotkey_event(HotkeyTarget& target, EventSink& events, KeyState state) {
  const bool pressed = state == KeyState::Pressed;
  switch (target.mode()) {
    case Mode::PushToTalk:
      target.set_recording(pressed);
      return;
    case Mode::Toggle:
      if (pressed) target.toggle_recording();
      return;
    case Mode::Continuous:
      // Only presses switch dictation; otherwise letting go would stop what the press had started.
      if (!pressed) return;
      if (target.armed()) {
        target.stop();
        return;
      }
      if (auto started = target.start_dictation(); !started) events.log(started.error());
      return;
  }
}

}  // namespace deziv
