#include "lib/desktop_text_output.hpp"

#include <X11/Xutil.h>
#include <gtk/gtk.h>

extern "C" {
#include <xdo.h>
}

#include <algorithm>
#include <vector>

#include "lib/main_thread.hpp"

namespace deziv {
namespace {

// How long the worker waits for the main loop to take the clipboard. Past it
// the loop is stuck or the program is ending, and delivery reports a failure
// instead of hanging.
constexpr auto kMainLoopWait = std::chrono::seconds(5);

// Sets one GTK selection on the main thread.
Result<void> set_selection_text(GdkAtom selection, const std::string& text) {
  auto set = call_on_main<Result<void>>(
      [selection, text]() -> Result<void> {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return fail("no display");
        GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, selection);
        gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
        // Hands the clipboard's text to a clipboard manager, where one runs,
        // so it stays available even after the program has ended.
        if (selection == GDK_SELECTION_CLIPBOARD) gtk_clipboard_store(clipboard);
        return {};
      },
      kMainLoopWait);
  if (!set) return fail("the desktop did not answer in time");
  return std::move(*set);
}

class GtkClipboardHandle : public ClipboardHandle {
 public:
  Result<void> set_text(const std::string& text) override {
    return set_selection_text(GDK_SELECTION_CLIPBOARD, text);
  }
  Result<void> set_primary_text(const std::string& text) override {
    return set_selection_text(GDK_SELECTION_PRIMARY, text);
  }
};

const char* key_name(SimulatedKey key) {
  switch (key) {
    case SimulatedKey::Control:
      return "Control_L";
    case SimulatedKey::Shift:
      return "Shift_L";
    case SimulatedKey::V:
      return "v";
    case SimulatedKey::Insert:
      return "Insert";
  }
  return "v";
}

// Typing pace, per character: slow enough for applications that read the
// keyboard one event at a time.
constexpr useconds_t kTypingDelay = 12000;

class XdoKeyboard : public KeyboardSimulator {
 public:
  explicit XdoKeyboard(xdo_t* xdo) : xdo_(xdo) {}
  ~XdoKeyboard() override {
    for (SimulatedKey key : held_) {
      xdo_send_keysequence_window_up(xdo_, CURRENTWINDOW, key_name(key), 0);
    }
    xdo_free(xdo_);
  }
  XdoKeyboard(const XdoKeyboard&) = delete;
  XdoKeyboard& operator=(const XdoKeyboard&) = delete;

  Result<void> press(SimulatedKey key) override {
    if (xdo_send_keysequence_window_down(xdo_, CURRENTWINDOW, key_name(key), 0) != XDO_SUCCESS) {
      return fail(std::string("the X server refused to press ") + key_name(key));
    }
    held_.push_back(key);
    return {};
  }

  Result<void> release(SimulatedKey key) override {
    if (xdo_send_keysequence_window_up(xdo_, CURRENTWINDOW, key_name(key), 0) != XDO_SUCCESS) {
      return fail(std::string("the X server refused to release ") + key_name(key));
    }
    std::erase(held_, key);
    return {};
  }

  Result<void> click(SimulatedKey key) override {
    if (xdo_send_keysequence_window(xdo_, CURRENTWINDOW, key_name(key), 0) != XDO_SUCCESS) {
      return fail(std::string("the X server refused the key ") + key_name(key));
    }
    return {};
  }

  Result<void> enter_text(const std::string& text) override {
    if (xdo_enter_text_window(xdo_, CURRENTWINDOW, text.c_str(), kTypingDelay) != XDO_SUCCESS) {
      return fail("the X server refused the keystrokes");
    }
    return {};
  }

  Result<WindowClass> focused_window_class() override {
    // The client window that has the focus, not a frame or a child of it.
    Window window = 0;
    if (xdo_get_focused_window_sane(xdo_, &window) != XDO_SUCCESS || window == 0) {
      return fail("no window has the keyboard focus");
    }
    XClassHint hint{};
    if (!XGetClassHint(xdo_->xdpy, window, &hint)) return fail("the window has no class");
    WindowClass found{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
    XFree(hint.res_name);
    XFree(hint.res_class);
    return found;
  }

 private:
  xdo_t* xdo_;
  std::vector<SimulatedKey> held_;
};

}  // namespace

Result<std::unique_ptr<ClipboardHandle>> DesktopTextOutput::open_clipboard() {
  auto display =
      call_on_main<bool>([] { return gdk_display_get_default() != nullptr; }, kMainLoopWait);
  if (!display) return fail("the desktop did not answer in time");
  if (!*display) return fail("no display");
  return std::unique_ptr<ClipboardHandle>(new GtkClipboardHandle());
}

Result<std::unique_ptr<KeyboardSimulator>> DesktopTextOutput::create_keyboard() {
  // Its own X connection, used only on the calling thread.
  xdo_t* xdo = xdo_new(nullptr);
  if (!xdo) return fail("couldn't connect to the X display");
  return std::unique_ptr<KeyboardSimulator>(new XdoKeyboard(xdo));
}

}  // namespace deziv
