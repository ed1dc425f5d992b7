/*
 * Reduces the settings to one wanted state, then compares it with the window's own, so a widget
 * that already matches gives None.
 */
#include "lib/widget_visibility.hpp"

namespace deziv {

bool widget_wanted_visible(bool overlay_enabled, bool active, bool hide_when_idle) {
  if (!overlay_enabled) return false;
  return active || !hide_when_idle;
}

WidgetChange widget_change(bool wanted, std::optional<bool> visible) {
  if (!visible) return wanted ? WidgetChange::Show : WidgetChange::None;
  if (*visible && !wanted) return WidgetChange::Hide;
  if (!*visible && wanted) return WidgetChange::Show;
  return WidgetChange::None;
}

}  // namespace deziv
