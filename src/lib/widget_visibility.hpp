#pragma once

// When the status widget is shown: the user's switch, the dictation activity
// and the hide-when-idle setting decide, and the window's current state says
// what has to change. Free of any windowing library.

#include <optional>

namespace deziv {

// Off when the user switched the widget off; otherwise on while recording or
// transcribing, and on when idle unless hide-when-idle is set.
bool widget_wanted_visible(bool overlay_enabled, bool active, bool hide_when_idle);

enum class WidgetChange { None, Show, Hide };

// `visible` is nullopt when the window cannot say whether it is shown; then a
// wanted widget is shown and nothing is hidden.
WidgetChange widget_change(bool wanted, std::optional<bool> visible);

}  // namespace deziv
