#pragma once

// The shared objects every command handler can reach.

#include <atomic>
#include <memory>

#include "commands/app_handle.hpp"
#include "commands/global_hotkeys.hpp"

namespace deziv {

class Capture;
class Engine;
class CueSender;
class AudioOutput;

struct CoreState {
  std::shared_ptr<AppHandle> app;
  std::shared_ptr<Engine> engine;
  std::shared_ptr<Capture> capture;
  std::shared_ptr<CueSender> cues;
  // The audio output layer the cues play on.
  std::shared_ptr<AudioOutput> output;
  // Whether the `ducking` setting has any effect: only through a sound
  // server can other applications' audio be muted or lowered.
  bool other_audio_treated = false;
  // The user's switch for the status widget (tray item "Status overlay").
  std::shared_ptr<std::atomic<bool>> overlay_enabled;
  // The desktop's global hotkey grab; set_hotkey replaces what it holds.
  std::shared_ptr<GlobalHotkeys> hotkeys;
};

}  // namespace deziv
