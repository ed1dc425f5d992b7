/*
 * Calls the shell's commands by name through a CommandSurface, as text in and a result out, and
 * then looks at what a fake application handle recorded. The commands act on the handle, so the
 * tests check both the returned result and the windows, events and menus it noted.
 */
#include "lib/shell_commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_app_handle.hpp"

namespace deziv {
namespace {

// A plain struct, not a gtest fixture class: each test builds its own, so recorded counts and
// events start empty.
struct ShellCommandsTest {
  ShellCommandsTest() { add_shell_commands(*surface, app); }

  // Members are built in this order and before the constructor body, which needs both to register
  // the commands.
  std::shared_ptr<testing::FakeAppHandle> app = std::make_shared<testing::FakeAppHandle>();
  std::unique_ptr<CommandSurface> surface =
      std::make_unique<CommandSurface>(std::make_shared<WorkerPool>(1));
};

TEST(ShellCommands, Version) {
  ShellCommandsTest f;
  EXPECT_EQ(f.surface->call("get_app_version").value(), "0.3.2");
  EXPECT_TRUE(f.app->events().empty());
}

TEST(ShellCommands, ShowDashboardAlwaysAnnouncesItself) {
  ShellCommandsTest f;
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(f.surface->call("show_dashboard").ok());
  EXPECT_EQ(f.app->dashboard_shown(), 2);
  // Without a place the event's payload is null, and the second call announces again although the
  // dashboard was already shown.
  EXPECT_EQ(f.app->payloads("voice://open-dashboard"), (std::vector<Json>{nullptr, nullptr}));
}

TEST(ShellCommands, ShowDashboardAtAPlaceNamesItAndRefusesAnUnknownOne) {
  ShellCommandsTest f;
  for (const char* place : {"main", "model", "hotkey", "microphone"}) {
    ASSERT_TRUE(f.surface->call("show_dashboard_at", Json{{"place", place}}.dump()).ok()) << place;
  }
  auto unknown = f.surface->call("show_dashboard_at", R"({"place":"settings"})");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "no such place on the dashboard: settings");
  // Still four: the refused place neither showed the dashboard nor added an event.
  EXPECT_EQ(f.app->dashboard_shown(), 4);
  EXPECT_EQ(f.app->payloads("voice://open-dashboard"),
            (std::vector<Json>{{{"place", "main"}},
                               {{"place", "model"}},
                               {{"place", "hotkey"}},
                               {{"place", "microphone"}}}));
}

TEST(ShellCommands, OverlayMenuOpensOverTheInvokingWindowAndReportsMenuErrors) {
  ShellCommandsTest f;
  ASSERT_TRUE(f.surface->call("show_overlay_menu", "{}", Invocation{"main"}).ok());
  EXPECT_EQ(f.app->menu_windows(), std::vector<std::string>{"main"});
  f.app->fail_menu_with("no pointer");
  EXPECT_EQ(f.surface->call("show_overlay_menu", "{}", Invocation{"overlay"}).error(),
            "no pointer");
}

}  // namespace
}  // namespace deziv
