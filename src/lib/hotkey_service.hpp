#pragma once

// Which global hotkey service the program uses on this desktop, chosen once
// at start: the desktop's global shortcuts portal on Wayland where the
// desktop offers it, the X11 key grab on X11, and otherwise none (the launch
// actions such as `zelvik-deziv --toggle` still work from the desktop's own
// keyboard settings).

#include <functional>
#include <string>

namespace deziv {

enum class HotkeyService { Portal, X11, None };

struct DesktopSession {
  // WAYLAND_DISPLAY is set, or XDG_SESSION_TYPE says wayland.
  bool wayland = false;
  // An X display to grab keys on (DISPLAY, or the one the windows use).
  bool x11 = false;
};

// The session this process runs in, from its environment; `x_display` is
// the display the windows use, empty when there is none.
DesktopSession read_desktop_session(const std::string& x_display);

// A grab on XWayland fires only while an X11 window has the focus, so a
// Wayland session without the portal gets no hotkey service rather than one
// that seems to work now and then. `portal_available` is asked only in a
// Wayland session (it may start the portal).
HotkeyService choose_hotkey_service(const DesktopSession& session,
                                    const std::function<bool()>& portal_available);

// The start-up Activity line that says which service is in use; `keys` is
// how the hotkey is triggered ("Ctrl+Shift+F4"), left out when empty.
std::string hotkey_service_line(HotkeyService service, const std::string& keys);

}  // namespace deziv
