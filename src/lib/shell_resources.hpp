#pragma once

// The pages and icons built into the program as a GResource.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <string>
#include <vector>

#include "lib/gobject_ptr.hpp"

namespace deziv {

inline constexpr const char* kAppIconResource = "/com/zelvik/voice/icons/128x128.png";
// The same icon at 256 × 256, for scaled-up desktops.
inline constexpr const char* kAppIconLargeResource = "/com/zelvik/voice/icons/128x128@2x.png";

// Makes the built-in assets reachable; safe to call more than once.
void register_shell_resources();

// The bytes of a built-in resource, or null when there is none.
GBytes* lookup_shell_resource(const std::string& path);

// The application icon in the sizes the program has, for windows to pick
// from; the ones that cannot be decoded are left out.
std::vector<GObjectPtr<GdkPixbuf>> load_app_icons();

}  // namespace deziv
