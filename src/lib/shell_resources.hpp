#pragma once

// The pages and icons built into the program as a GResource.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <string>

#include "lib/gobject_ptr.hpp"

namespace deziv {

inline constexpr const char* kAppIconResource = "/com/zelvik/voice/icons/128x128.png";

// Makes the built-in assets reachable; safe to call more than once.
void register_shell_resources();

// The bytes of a built-in resource, or null when there is none.
GBytes* lookup_shell_resource(const std::string& path);

// The application icon, or null when it cannot be decoded.
GObjectPtr<GdkPixbuf> load_app_icon();

}  // namespace deziv
