#pragma once

// The desktop's global hotkey service: one accelerator at a time is grabbed
// from the windowing system, and its presses and releases are reported to one
// handler wherever the keyboard focus is.

#include <functional>

#include "base/result.hpp"
#include "commands/accelerator.hpp"

namespace deziv {

enum class KeyState { Pressed, Released };

// Called for every press and release of the registered accelerator, in the
// order they happen, on the service's own thread. A key held down is one
// press and one release, however long the keyboard repeats it.
using HotkeyEventHandler = std::function<void(KeyState)>;

class GlobalHotkeys {
 public:
  virtual ~GlobalHotkeys() = default;

  // Grabs the accelerator in place of the one registered before, if any. The
  // error describes why the desktop refused it, for example because another
  // application holds the combination; nothing is registered then.
  virtual Result<void> register_hotkey(const Accelerator& accelerator) = 0;

  // Releases every accelerator registered so far.
  virtual void unregister_all() = 0;
};

}  // namespace deziv
