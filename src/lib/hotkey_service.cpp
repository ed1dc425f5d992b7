/*
 * Reads the kind of session from the environment, picks a hotkey service for it and words the line
 * that reports the choice. The steps share no state: the caller carries each result to the next.
 */
#include "lib/hotkey_service.hpp"

#include <cstdlib>
#include <string_view>

namespace deziv {
namespace {

bool variable_set(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to an empty string counts as unset.
  return value != nullptr && *value != '\0';
}

}  // namespace

DesktopSession read_desktop_session(const std::string& x_display) {
  DesktopSession session;
  const char* type = std::getenv("XDG_SESSION_TYPE");
  session.wayland =
      variable_set("WAYLAND_DISPLAY") || (type != nullptr && std::string_view(type) == "wayland");
  session.x11 = !x_display.empty() || variable_set("DISPLAY");
  return session;
}

HotkeyService choose_hotkey_service(const DesktopSession& session,
                                    const std::function<bool()>& portal_available) {
  // Wayland is tested first because both flags can be set: with WAYLAND_DISPLAY and DISPLAY
  // present and no portal, the result is None, not X11.
  if (session.wayland) return portal_available() ? HotkeyService::Portal : HotkeyService::None;
  return session.x11 ? HotkeyService::X11 : HotkeyService::None;
}

std::string hotkey_service_line(HotkeyService service, const std::string& keys) {
  const std::string which = keys.empty() ? "" : " (" + keys + ")";
  switch (service) {
    case HotkeyService::Portal:
      return "Hotkey: the desktop's global shortcuts" + which;
    case HotkeyService::X11:
      return "Hotkey: X11 key grab" + which;
    case HotkeyService::None:
      break;
  }
  return "Hotkey: none on this desktop — bind a key to `zelvik-deziv --toggle` in the desktop's "
         "keyboard settings";
}

}  // namespace deziv
