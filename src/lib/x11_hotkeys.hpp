#pragma once

// The global hotkey on X11: a passive key grab on the root window, made on a
// connection of its own that only the service's thread touches.
//
// Two threads: the X thread owns the connection, makes and releases grabs on
// request and reads key events; the delivery thread hands those events to the
// handler one at a time. A handler that blocks (switching dictation on waits
// for the engine, which can take tens of seconds) therefore never holds up a
// set_hotkey waiting on the main thread, nor the reading of key events.

#include <memory>
#include <string>

#include "commands/global_hotkeys.hpp"

namespace deziv {

class X11Hotkeys final : public GlobalHotkeys {
 public:
  // Opens a connection to `display_name` (the DISPLAY variable when empty)
  // and starts the service. When the display cannot be opened the service
  // still runs, and every registration fails with that reason.
  explicit X11Hotkeys(HotkeyEventHandler handler, std::string display_name = "");
  // Stops the service.
  ~X11Hotkeys() override;
  X11Hotkeys(const X11Hotkeys&) = delete;
  X11Hotkeys& operator=(const X11Hotkeys&) = delete;

  // Both wait for the X thread's answer; callable from any thread, the
  // handler's included. Releasing the hotkey while its key is held down
  // reports the release at once.
  Result<void> register_hotkey(const Accelerator& accelerator) override;
  void unregister_all() override;

  // Releases the grab, closes the connection and joins both threads. Events
  // not yet handed to the handler are dropped; a handler call in progress is
  // waited for. Later registrations fail. Safe to call more than once.
  void stop();

 private:
  class Service;
  std::unique_ptr<Service> service_;
};

}  // namespace deziv
