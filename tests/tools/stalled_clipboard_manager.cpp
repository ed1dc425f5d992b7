// A clipboard manager that takes every copy request and never finishes one:
// it owns the CLIPBOARD_MANAGER selection of the display and then ignores
// what it is asked. The program must paste all the same.
//
//   deziv_stalled_clipboard_manager   (DISPLAY names the display)

#include <X11/Xlib.h>

#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "couldn't open the display\n");
    return 1;
  }
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Atom manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
  XSetSelectionOwner(display, manager, window, CurrentTime);
  if (XGetSelectionOwner(display, manager) != window) {
    std::fprintf(stderr, "another clipboard manager is running\n");
    return 1;
  }
  // Ready once the line is out.
  std::printf("managing\n");
  std::fflush(stdout);
  for (XEvent event;;) XNextEvent(display, &event);
}
