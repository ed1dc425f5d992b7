#pragma once

// The status widget's small menu, built afresh for every right click and
// popped up at the pointer over the window that asked for it.

#include <gtk/gtk.h>

#include <functional>

#include "base/result.hpp"

namespace deziv {

struct WidgetMenuActions {
  std::function<void()> show_dashboard;
  std::function<void()> quit;
};

// `trigger` is the button press that asked for the menu, or null; the error is
// the menu layer's description.
Result<void> pop_up_widget_menu(GtkWindow* over, const GdkEvent* trigger,
                                WidgetMenuActions actions);

}  // namespace deziv
