#pragma once

// A private X server for one test (Xvfb on a free display number, with
// auto-repeat on), the X11 command-line tools run against it, and a plain
// Xlib client that plays another application on the same desktop.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace deziv::testing {

inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                   int keep_fd = -1) {
  std::vector<std::string> env_strings;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    bool replaced = false;
    for (const auto& extra : extra_env) {
      replaced = replaced || text.rfind(extra.substr(0, extra.find('=') + 1), 0) == 0;
    }
    if (!replaced) env_strings.push_back(text);
  }
  env_strings.insert(env_strings.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> env;
  for (auto& text : env_strings) env.push_back(text.data());
  env.push_back(nullptr);
  std::vector<std::string> args_copy = argv;
  std::vector<char*> args;
  for (auto& text : args_copy) args.push_back(text.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // dup2 onto descriptor 3 clears close-on-exec, so the child keeps it.
  if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&actions, keep_fd, 3);
  pid_t pid = -1;
  int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

inline int wait_for_exit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class XvfbServer {
 public:
  XvfbServer() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // "r" with a short delay and interval: a held key repeats many times a
    // second, as on a real desktop.
    pid_ = spawn({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0",
                  "640x480x24", "r", "-ardelay", "200", "-arinterval", "30"},
                 {}, fds[1]);
    close(fds[1]);
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (number.empty() || number.back() != '\n') {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd fd{fds[0], POLLIN, 0};
      char c = 0;
      if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0 ||
          read(fds[0], &c, 1) != 1) {
        close(fds[0]);
        stop();
        throw std::runtime_error("Xvfb did not report its display");
      }
      number += c;
    }
    close(fds[0]);
    number.pop_back();
    display_ = ":" + number;
  }
  ~XvfbServer() { stop(); }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  const std::string& display() const { return display_; }

  // Runs an X11 tool on this display; returns its exit status.
  int run(const std::vector<std::string>& argv) const {
    return wait_for_exit(spawn(argv, {"DISPLAY=" + display_}));
  }

 private:
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    wait_for_exit(pid_);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  std::string display_;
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

  // A mapped window with the keyboard focus that counts the key presses it
  // receives: shows whether the server repeats a held key.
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
