#pragma once

// What a press or release of the global hotkey does, by dictation mode:
// push-to-talk records while the key is held, toggle starts and ends a phrase
// on each press, continuous switches dictation itself on and off.

#include "base/result.hpp"
#include "commands/app_handle.hpp"
#include "commands/global_hotkeys.hpp"
#include "settings/config.hpp"

namespace deziv {

// The dictation controls the hotkey drives.
class HotkeyTarget {
 public:
  virtual ~HotkeyTarget() = default;

  // The mode in the live settings at the time of asking.
  virtual Mode mode() const = 0;
  virtual bool armed() const = 0;
  // No effect unless dictation is armed.
  virtual void set_recording(bool active) = 0;
  virtual void toggle_recording() = 0;
  // Disarms.
  virtual void stop() = 0;
  // Switches dictation on as the start_listening command does, blocking until
  // the engine answers and the microphone is open.
  virtual Result<void> start_dictation() = 0;
};

// Acts on one key event. Runs on the hotkey service's thread; a continuous
// start blocks it until the engine is ready, and its failure goes out as a
// log line since nobody waits for an answer.
void handle_hotkey_event(HotkeyTarget& target, EventSink& events, KeyState state);

}  // namespace deziv
