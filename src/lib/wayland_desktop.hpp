#pragma once

// Text delivery on wlroots compositors (sway, Hyprland, river, labwc): a
// connection of the program's own to the compositor (WAYLAND_DISPLAY; GTK's
// windows may well be on XWayland) that offers
//   - a virtual keyboard (virtual-keyboard-unstable-v1) for typing and the
//     paste keys,
//   - the seat's clipboard and primary selection (ext-data-control or
//     wlr-data-control, WaylandSelections) for a program that has no
//     window in focus,
//   - the app id of the activated window (wlr-foreign-toplevel-management),
//     which picks the paste keys.
// A clipboard owner must answer every paste request long after delivery
// has returned, and the activated window changes at any time, so one
// long-lived object owns the connection and a thread that dispatches its
// events. It owns the virtual keyboard too, made when it connects: a seat
// gets a keyboard when one is added to it, and an application takes the
// seat's keyboard only after it has been told so, so a keyboard made just
// for one text would type into nothing on a desktop with no other. Requests go out from the
// delivering thread; the connection's lock inside libwayland keeps them whole.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "audio/text_output.hpp"
#include "base/result.hpp"
#include "lib/wayland_selections.hpp"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace deziv {

class WaylandDesktop {
 public:
  // Connects to the compositor that WAYLAND_DISPLAY (or WAYLAND_SOCKET)
  // names; fails where none is named or none answers.
  static Result<std::unique_ptr<WaylandDesktop>> connect();
  ~WaylandDesktop();
  WaylandDesktop(const WaylandDesktop&) = delete;
  WaylandDesktop& operator=(const WaylandDesktop&) = delete;

  // Whether the connection still stands.
  bool alive() const { return !lost_; }
  bool offers_virtual_keyboard() const { return keyboard_ != nullptr; }
  bool offers_clipboard() const { return selections_ && selections_->usable(); }

  // The virtual keyboard, for one user at a time: a second waits until
  // the first is gone. Only while offers_virtual_keyboard().
  Result<std::unique_ptr<KeyboardSimulator>> create_keyboard();
  // The seat's selections; only while offers_clipboard().
  std::unique_ptr<ClipboardHandle> open_clipboard();

  // The app id of the activated window, if any window is.
  Result<WindowClass> activated_window_class();

  // For the keyboard and clipboard: the raw connection, sending everything
  // queued (waiting while the compositor's socket is full), and a round trip
  // on a queue of the caller's own, after which the compositor has handled
  // every request sent before it.
  wl_display* display() const { return display_; }
  Result<void> flush();
  Result<void> roundtrip();
  // A round trip whose end the event thread sees: once it is over, the
  // event thread has handled every event the compositor sent in answer to
  // the requests before it (the new clipboard offer after a set, say).
  Result<void> sync_events();

 private:
  WaylandDesktop() = default;
  static void on_global(void* data, wl_registry* registry, std::uint32_t name,
                        const char* interface, std::uint32_t version);
  void dispatch_events();
  // Dispatches the default queue's events, holding dispatch_mutex_; false
  // once the connection is lost.
  bool dispatch_pending();
  Result<void> set_selection(const std::string& text, bool primary);
  // The clipboard's text, read from whichever client holds it.
  Result<std::optional<std::string>> clipboard_text();
  Result<void> check_connection();

  struct Toplevel;
  friend class WaylandClipboard;
  friend class WaylandKeyboard;
  friend struct WaylandListeners;

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboards_ = nullptr;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  std::mutex keyboard_mutex_;
  std::optional<DataControlGlobal> data_control_;
  std::unique_ptr<WaylandSelections> selections_;
  zwlr_foreign_toplevel_manager_v1* toplevels_manager_ = nullptr;

  // Touched only by the event thread (and before it starts).
  std::map<zwlr_foreign_toplevel_handle_v1*, std::unique_ptr<Toplevel>> toplevels_;

  std::mutex activated_mutex_;
  zwlr_foreign_toplevel_handle_v1* activated_ = nullptr;
  std::string activated_app_id_;

  // Held by the event thread while it dispatches, and while a callback
  // for it is made.
  std::mutex dispatch_mutex_;
  std::atomic<bool> lost_{false};
  int wake_fd_ = -1;
  // Declared last: it ends first, before what it dispatches to is gone.
  std::thread events_;
};

}  // namespace deziv
