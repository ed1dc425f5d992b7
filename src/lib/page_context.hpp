#pragma once

// The web context both windows share: the pages' scheme, local storage that
// survives restarts in the per-user data folder, and, in test mode only,
// WebDriver automation.

#include <webkit2/webkit2.h>

#include <functional>

#include "lib/gobject_ptr.hpp"

namespace deziv {

// Set to "1" to let WebDriver drive the pages; nothing else enables it.
inline constexpr const char* kAutomationVariable = "ZELVIK_DEZIV_AUTOMATION";

bool automation_requested();

// `automation_view` answers an automation session's request for a browsing
// context; it is only consulted when `automation` is true.
GObjectPtr<WebKitWebContext> create_page_context(bool automation,
                                                 std::function<WebKitWebView*()> automation_view);

}  // namespace deziv
