#pragma once

// The desktop side of text delivery, chosen at run time for the desktop the
// program finds:
//   - keystrokes: the first way the desktop offers among those of
//     keyboard_ways(): a virtual keyboard on a wlroots compositor, else the
//     remote desktop portal in a Wayland session (GNOME, KDE), else X11
//     (XTEST on an X11 session or on XWayland); with none, create_keyboard
//     fails with kNoWayToSendKeys and the text stays on the clipboard;
//   - the clipboard: the compositor's data control where a wlroots
//     compositor offers it, else GTK's clipboard and primary selection, set
//     on the main thread (the clipboard handed to a clipboard manager where
//     one runs).
// The Wayland connection is made when the output is made, and made again
// on the next use after the compositor has gone.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/text_output.hpp"

namespace deziv {

class PortalKeyboardSession;
class WaylandDesktop;

class DesktopTextOutput : public TextOutput {
 public:
  DesktopTextOutput();
  ~DesktopTextOutput() override;

  Result<std::unique_ptr<ClipboardHandle>> open_clipboard() override;
  Result<std::unique_ptr<KeyboardSimulator>> create_keyboard() override;

  // One way of sending keys: nothing where the desktop does not offer it,
  // else the keyboard or the reason it could not be made.
  using KeyboardWay =
      std::function<std::optional<Result<std::unique_ptr<KeyboardSimulator>>>()>;
  // In the order they are tried.
  std::vector<KeyboardWay> keyboard_ways();

 private:
  // The live connection to the compositor, if there is one.
  WaylandDesktop* wayland();

  // The portal's session, made at the first keys and kept, so the desktop
  // asks the user once.
  std::shared_ptr<PortalKeyboardSession> portal_session();

  std::mutex wayland_mutex_;
  std::unique_ptr<WaylandDesktop> wayland_;
  std::mutex portal_mutex_;
  std::shared_ptr<PortalKeyboardSession> portal_;
};

}  // namespace deziv
