/*
 * Registers three argument-free commands that run at once, on the thread that invokes them; the
 * two that act on windows answer JSON null on success.
 */
#include "commands/core_commands.hpp"

#include "base/app_paths.hpp"

namespace deziv {

void add_core_commands(CommandSurface& surface) {
  surface.add("get_app_version", Runs::AtOnce, {},
              [](CoreState&, const Invocation&) -> CommandResult { return Json(kAppVersion); });

  surface.add("show_dashboard", Runs::AtOnce, {},
              [](CoreState& core, const Invocation&) -> CommandResult {
                core.app->show_dashboard_window();
                core.app->emit("voice://open-dashboard", Json(nullptr));
                return Json(nullptr);
              });

  surface.add("show_overlay_menu", Runs::AtOnce, {},
              [](CoreState& core, const Invocation& invocation) -> CommandResult {
                // The invoking window's label is passed on, and a refusal becomes the command's
                // own error instead of a null answer.
                auto shown = core.app->show_overlay_menu(invocation.window);
                if (!shown) return Error{shown.error()};
                return Json(nullptr);
              });
}

}  // namespace deziv
