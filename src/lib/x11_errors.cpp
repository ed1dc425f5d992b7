/*
 * Copies each error of a hooked connection into the vector its reading thread set. Only a pointer
 * is held, so reset the sink before that vector goes.
 */
#include "lib/x11_errors.hpp"

#include <X11/Xlibint.h>
#undef min
#undef max

namespace deziv {
namespace {

thread_local std::vector<XErrorEvent>* t_error_sink = nullptr;

Bool record_error(Display*, XErrorEvent* error, xError*) {
  if (t_error_sink) t_error_sink->push_back(*error);
  return False;  // handled: do not pass it on
}

}  // namespace

void keep_errors_on_connection(Display* display) {
  // Error codes are one byte and 0 means success, which leaves 1 to 255.
  for (int code = 1; code < 256; ++code) XESetWireToError(display, code, record_error);
}

void set_thread_error_sink(std::vector<XErrorEvent>* sink) {
  t_error_sink = sink;
}

}  // namespace deziv
