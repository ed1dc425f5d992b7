/*
 * Ties GLib's release calls to std::unique_ptr, so each pointer gives up one reference or
 * allocation when it goes; wrap only what the caller owns, since a borrowed object would lose its
 * owner's reference.
 */
#pragma once

// Owning pointers for GLib objects and boxed types.

#include <glib-object.h>

#include <memory>

namespace deziv {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
  void operator()(gpointer memory) const { g_free(memory); }
};

using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};

using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

}  // namespace deziv
