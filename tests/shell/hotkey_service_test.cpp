/*
 * Checks how the shell settles on a way to get a global hotkey. One test reads the kind of session
 * from environment variables, another turns that session and a probe for the portal into one
 * service, and the last checks the start-up line for each service. The first two walk tables, one
 * session per row, and stream the row's inputs so that a failure shows which row broke.
 */
#include "lib/hotkey_service.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "support/scoped_env.hpp"

namespace deziv {
namespace {

using testing::ScopedEnv;

TEST(HotkeyService, ThePortalOnWaylandTheGrabOnX11OtherwiseNone) {
  struct Case {
    DesktopSession session;
    bool portal;
    HotkeyService chosen;
  };
  const Case cases[] = {
      {{.wayland = true, .x11 = true}, true, HotkeyService::Portal},
      {{.wayland = true, .x11 = false}, true, HotkeyService::Portal},
      // XWayland's grab would fire only over X11 windows.
      {{.wayland = true, .x11 = true}, false, HotkeyService::None},
      {{.wayland = true, .x11 = false}, false, HotkeyService::None},
      {{.wayland = false, .x11 = true}, true, HotkeyService::X11},
      {{.wayland = false, .x11 = true}, false, HotkeyService::X11},
      {{.wayland = false, .x11 = false}, true, HotkeyService::None},
  };
  for (const Case& c : cases) {
    int asked = 0;
    // The probe goes in as a callable so that the chooser decides whether to run it. The counter
    // shows that it runs exactly once on Wayland, even when X11 is there too.
    const HotkeyService chosen = choose_hotkey_service(c.session, [&] {
      ++asked;
      return c.portal;
    });
    EXPECT_EQ(chosen, c.chosen) << c.session.wayland << c.session.x11 << c.portal;
    // Outside Wayland the portal is never asked: asking may start it.
    EXPECT_EQ(asked, c.session.wayland ? 1 : 0);
  }
}

TEST(HotkeyService, TheSessionComesFromTheEnvironment) {
  struct Case {
    std::optional<std::string> wayland_display;
    std::optional<std::string> session_type;
    std::optional<std::string> display;
    // Handed to read_desktop_session as an argument, not through the environment. In the row with
    // an empty DISPLAY, ":2" here is enough to report X11, and that row's empty WAYLAND_DISPLAY
    // does not count as Wayland.
    std::string x_display;
    bool wayland;
    bool x11;
  };
  const Case cases[] = {
      {"wayland-0", std::nullopt, ":0", "", true, true},
      {std::nullopt, "wayland", std::nullopt, "", true, false},
      {std::nullopt, "x11", ":1", "", false, true},
      {"", "tty", "", ":2", false, true},
      {std::nullopt, std::nullopt, std::nullopt, "", false, false},
  };
  for (const Case& c : cases) {
    // Named locals, so all three last until the row's checks are done; a temporary would be gone
    // before the session is read.
    ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland_display);
    ScopedEnv type("XDG_SESSION_TYPE", c.session_type);
    ScopedEnv display("DISPLAY", c.display);
    const DesktopSession session = read_desktop_session(c.x_display);
    EXPECT_EQ(session.wayland, c.wayland) << c.session_type.value_or("-");
    EXPECT_EQ(session.x11, c.x11) << c.display.value_or("-") << " " << c.x_display;
  }
}

TEST(HotkeyService, TheStartUpLineNamesTheServiceAndItsKeys) {
  EXPECT_EQ(hotkey_service_line(HotkeyService::Portal, "Ctrl+Shift+F4"),
            "Hotkey: the desktop's global shortcuts (Ctrl+Shift+F4)");
  EXPECT_EQ(hotkey_service_line(HotkeyService::X11, "F4"), "Hotkey: X11 key grab (F4)");
  // Before the desktop has said how it triggers the shortcut.
  EXPECT_EQ(hotkey_service_line(HotkeyService::Portal, ""),
            "Hotkey: the desktop's global shortcuts");
  EXPECT_EQ(hotkey_service_line(HotkeyService::None, ""),
            "Hotkey: none on this desktop — bind a key to `zelvik-deziv --toggle` in the "
            "desktop's keyboard settings");
}

}  // namespace
}  // namespace deziv
