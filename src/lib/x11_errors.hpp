#pragma once

// Xlib hands errors to one handler for the whole process, which GDK uses for
// its own connection. A connection of our own instead collects its errors
// through per-connection hooks, for the thread that uses it to read right
// after an XSync; none of them reaches the process-wide handler.

#include <X11/Xlib.h>

#include <vector>

namespace deziv {

// Hooks every error code of `display`. Its errors go to the sink of the
// thread that reads the connection, and are dropped when it has none.
void keep_errors_on_connection(Display* display);

// The calling thread's sink for the errors of its hooked connections; null
// drops them.
void set_thread_error_sink(std::vector<XErrorEvent>* sink);

}  // namespace deziv
