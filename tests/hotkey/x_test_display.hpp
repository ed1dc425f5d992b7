#pragma once

// A private X server for one test (Xvfb on a display number it picks itself,
// with auto-repeat on) that the test's X11 tools use through DISPLAY, and a
// plain Xlib client that plays another application on the same desktop.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/unique_fd.hpp"
#include "engine/child_process.hpp"
#include "support/read_line.hpp"
#include "support/scoped_env.hpp"

namespace deziv::testing {

class XvfbServer {
 public:
  XvfbServer() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    UniqueFd reading(fds[0]);
    UniqueFd writing(fds[1]);
    SpawnOptions options;
    options.discard_output = true;
    options.search_path = true;
    options.stdout_fd = writing.get();
    // Xvfb writes its display number to standard output once it accepts
    // clients. "r" with a short delay and interval: a held key repeats many
    // times a second, as on a real desktop.
    auto started =
        ChildProcess::spawn("Xvfb",
                            {"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen",
                             "0", "640x480x24", "r", "-ardelay", "200", "-arinterval", "30"},
                            options);
    if (!started) throw std::runtime_error("cannot start Xvfb: " + started.error());
    process_.emplace(std::move(started).value());
    writing.reset();
    display_ = ":" + read_reported_line(reading.get(), "Xvfb did not report its display");
    env_.emplace("DISPLAY", display_);
  }
  ~XvfbServer() {
    // Politely, so that it removes its socket and lock file.
    ::kill(process_->pid(), SIGTERM);
    process_->wait();
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  const std::string& display() const { return display_; }

  // Runs an X11 tool on this display; its exit status, or -1.
  static int run(const std::vector<std::string>& arguments) {
    SpawnOptions options;
    options.discard_output = true;
    options.search_path = true;
    auto tool = ChildProcess::spawn(arguments.front(), arguments, options);
    if (!tool) return -1;
    auto status = tool.value().wait();
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }

 private:
  std::optional<ChildProcess> process_;
  std::string display_;
  std::optional<ScopedEnv> env_;
};

// Another application on the same X server.
class OtherXClient {
 public:
  explicit OtherXClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (!display_) throw std::runtime_error("cannot open " + display);
  }
  ~OtherXClient() { XCloseDisplay(display_); }
  OtherXClient(const OtherXClient&) = delete;
  OtherXClient& operator=(const OtherXClient&) = delete;

  Display* display() const { return display_; }

  KeyCode keycode(const char* keysym) const {
    return XKeysymToKeycode(display_, XStringToKeysym(keysym));
  }

  void grab_key(const char* keysym, unsigned modifiers = 0) {
    XGrabKey(display_, keycode(keysym), modifiers, DefaultRootWindow(display_), False,
             GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
  }

  // The locked modifiers (CapsLock, NumLock) of the core keyboard.
  unsigned locked_modifiers() const {
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    return state.locked_mods;
  }

  // A mapped window with the keyboard focus, whose key events
  // count_key_events reads: shows whether the server repeats a held key.
  void take_keyboard_focus() {
    Window root = DefaultRootWindow(display_);
    window_ = XCreateSimpleWindow(display_, root, 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    for (;;) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MapNotify) break;
    }
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
  }

  // Reads the events that have arrived; counts presses and releases of `code`.
  void count_key_events(KeyCode code, int& presses, int& releases) {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == KeyPress && event.xkey.keycode == code) ++presses;
      if (event.type == KeyRelease && event.xkey.keycode == code) ++releases;
    }
  }

 private:
  Display* display_;
  Window window_ = 0;
};

}  // namespace deziv::testing
