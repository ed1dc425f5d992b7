#include "lib/shell_commands.hpp"

#include "base/app_paths.hpp"

namespace deziv {

void add_shell_commands(CommandSurface& surface, std::shared_ptr<AppHandle> app) {
  surface.add("get_app_version", Runs::AtOnce, {},
              [](const Invocation&) -> CommandResult { return Json(kAppVersion); });

  surface.add("show_dashboard", Runs::AtOnce, {}, [app](const Invocation&) -> CommandResult {
    app->show_dashboard_window();
    app->emit(kOpenDashboardEvent, Json(nullptr));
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
