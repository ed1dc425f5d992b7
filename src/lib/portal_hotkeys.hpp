#pragma once

// The global hotkey through the desktop's global shortcuts portal
// (org.freedesktop.portal.GlobalShortcuts), for Wayland desktops where no
// application may grab keys itself: the program binds one shortcut,
// "dictate", and the desktop reports when it is pressed and released.
//
// Two threads, as with the X11 grab: the portal thread owns the bus
// connection and its own main context (never the GTK loop's), binds on
// request and receives the shortcut's signals; the delivery thread hands the
// key events to the handler one at a time, in order, so a handler that blocks
// for tens of seconds holds up neither binding nor the reading of signals.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "commands/global_hotkeys.hpp"

namespace deziv {

// Whether the session bus has a desktop portal that offers global shortcuts
// (it answers for the interface's version).
bool portal_hotkeys_available();

class PortalHotkeys final : public GlobalHotkeys {
 public:
  // For what the desktop says later, after register_hotkey has returned: a
  // late answer to a binding, a shortcut the user changed, a session the
  // desktop ended. Called on the portal thread with a short plain line.
  using NoticeHandler = std::function<void(const std::string&)>;

  // How long register_hotkey waits for the desktop's answer by default. A
  // desktop may show a dialog first; past this the binding goes on in the
  // background and its outcome arrives as a notice.
  static constexpr std::chrono::milliseconds kAnswerWait{3000};

  // Connects to the session bus and starts the service; registrations fail
  // with the reason when the bus cannot be reached. `answer_wait` is how
  // long register_hotkey waits for the desktop's answer.
  explicit PortalHotkeys(HotkeyEventHandler handler, NoticeHandler notice = {},
                         std::chrono::milliseconds answer_wait = kAnswerWait);
  ~PortalHotkeys() override;
  PortalHotkeys(const PortalHotkeys&) = delete;
  PortalHotkeys& operator=(const PortalHotkeys&) = delete;

  // Binds the accelerator as the shortcut's preferred trigger in a new
  // portal session (a session binds only once), ending the one before.
  // Callable from any thread, the handler's included. Ending a session while
  // its shortcut is held reports the release at once.
  Result<void> register_hotkey(const Accelerator& accelerator) override;
  void unregister_all() override;

  // How the desktop says the shortcut is triggered ("Ctrl+Shift+F4"), which
  // may differ from the accelerator asked for; empty while nothing is bound.
  std::string trigger_description() const;

  // Ends the session, closes the connection and joins both threads. Events
  // not yet handed to the handler are dropped; a handler call in progress is
  // waited for. Later registrations fail. Safe to call more than once.
  void stop();

 private:
  class Service;
  std::unique_ptr<Service> service_;
};

}  // namespace deziv
