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

struct CoreState {
  std::shared_ptr<AppHandle> app;
  std::shared_ptr<Engine> engine;
  std::shared_ptr<Capture> capture;
  std::shared_ptr<CueSender> cues;
  // The user's switch for the status widget (tray item "Status overlay").
  std::shared_ptr<std::atomic<bool>> overlay_enabled;
  // The desktop's global hotkey grab; set_hotkey replaces what it holds.
  std::shared_ptr<GlobalHotkeys> hotkeys;
};

}  // namespace deziv
