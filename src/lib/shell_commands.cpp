/*
 * Registers four commands on the command surface: one answers with the version constant, and the
 * others forward to the shared AppHandle. The three handlers that need the handle each capture a
 * copy of the shared_ptr, so it stays alive as long as they do.
 */
#include "lib/shell_commands.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/app_paths.hpp"

namespace deziv {
namespace {

// The places of the dashboard that mend a problem the status widget shows:
// the main view, the model card, the hotkey and the microphone of the
// Capture card.
constexpr std::array<std::string_view, 4> kDashboardPlaces{"main", "model", "hotkey", "microphone"};

}  // namespace

void add_shell_commands(CommandSurface& surface, std::shared_ptr<AppHandle> app) {
  surface.add("get_app_version", Runs::AtOnce, {},
              [](const Invocation&) -> CommandResult { return Json(kAppVersion); });

  surface.add("show_dashboard", Runs::AtOnce, {}, [app](const Invocation&) -> CommandResult {
    app->show_dashboard_window();
    // A null payload names no place, where show_dashboard_at sends an object under the same event;
    // a listener has to accept both shapes.
    app->emit(kOpenDashboardEvent, Json(nullptr));
    return Json(nullptr);
  });

  surface.add<std::string>("show_dashboard_at", Runs::AtOnce, {"place"},
                           [app](const Invocation&, std::string place) -> CommandResult {
                             // Checked first, so an unknown place neither shows the window nor
                             // emits the event. The match is exact: "model" passes, "Model" is
                             // refused.
                             if (std::find(kDashboardPlaces.begin(), kDashboardPlaces.end(),
                                           place) == kDashboardPlaces.end()) {
                               return fail("no such place on the dashboard: " + place);
                             }
                             app->show_dashboard_window();
                             app->emit(kOpenDashboardEvent, Json{{"place", place}});
                             return Json(nullptr);
                           });

  surface.add("show_overlay_menu", Runs::AtOnce, {},
              [app](const Invocation& invocation) -> CommandResult {
                auto shown = app->show_overlay_menu(invocation.window);
                if (!shown) return Error{shown.error()};
                return Json(nullptr);
              });
}

}  // namespace deziv
