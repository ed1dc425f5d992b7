#include "lib/wayland_desktop.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "lib/virtual_keymap.hpp"
#include "lib/wayland_keyboard.hpp"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace deziv {
namespace {

// How long the compositor may keep its socket full before we give up on
// it.
constexpr int kWriteTimeoutMs = 5000;
// How long the clipboard's holder may take between two pieces of its text,
// and the most of it kept to put back after a paste.
constexpr int kClipboardReadTimeoutMs = 1000;
constexpr std::size_t kMostClipboardBytes = 16 * 1024 * 1024;

}  // namespace

struct WaylandDesktop::Toplevel {
  std::string app_id;
  bool activated = false;
  // As the compositor sends them, until its "done" makes them current.
  std::string pending_app_id;
  bool pending_activated = false;
};

// The event handlers, on the event thread.
struct WaylandListeners {
  static void on_toplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                          zwlr_foreign_toplevel_handle_v1* handle);
  static void on_toplevels_finished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
    auto* desktop = static_cast<WaylandDesktop*>(data);
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    desktop->toplevels_manager_ = nullptr;
  }

  static WaylandDesktop::Toplevel* toplevel(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    auto* desktop = static_cast<WaylandDesktop*>(data);
    auto found = desktop->toplevels_.find(handle);
    return found == desktop->toplevels_.end() ? nullptr : found->second.get();
  }
  static void on_title(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
  static void on_app_id(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* app_id) {
    if (auto* window = toplevel(data, handle)) window->pending_app_id = app_id ? app_id : "";
  }
  static void on_output(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  static void on_state(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states) {
    auto* window = toplevel(data, handle);
    if (!window) return;
    window->pending_activated = false;
    const auto* state = static_cast<const std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
      if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) {
        window->pending_activated = true;
      }
    }
  }
  static void on_done(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    auto* desktop = static_cast<WaylandDesktop*>(data);
    auto* window = toplevel(data, handle);
    if (!window) return;
    window->app_id = window->pending_app_id;
    window->activated = window->pending_activated;
    // Another window's activation may come before this one's deactivation:
    // only the window that is the activated one may clear it.
    std::lock_guard lock(desktop->activated_mutex_);
    if (window->activated) {
      desktop->activated_ = handle;
      desktop->activated_app_id_ = window->app_id;
    } else if (desktop->activated_ == handle) {
      desktop->activated_ = nullptr;
      desktop->activated_app_id_.clear();
    }
  }
  static void on_closed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    auto* desktop = static_cast<WaylandDesktop*>(data);
    {
      std::lock_guard lock(desktop->activated_mutex_);
      if (desktop->activated_ == handle) {
        desktop->activated_ = nullptr;
        desktop->activated_app_id_.clear();
      }
    }
    desktop->toplevels_.erase(handle);
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
  }
  static void on_parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {
  }

  static constexpr wl_registry_listener registry{&WaylandDesktop::on_global,
                                                 [](void*, wl_registry*, std::uint32_t) {}};
  static constexpr zwlr_foreign_toplevel_manager_v1_listener toplevels{on_toplevel,
                                                                       on_toplevels_finished};
  static constexpr zwlr_foreign_toplevel_handle_v1_listener handle{
      on_title, on_app_id, on_output, on_output, on_state, on_done, on_closed, on_parent};
};

void WaylandListeners::on_toplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                                   zwlr_foreign_toplevel_handle_v1* handle) {
  auto* desktop = static_cast<WaylandDesktop*>(data);
  desktop->toplevels_[handle] = std::make_unique<WaylandDesktop::Toplevel>();
  zwlr_foreign_toplevel_handle_v1_add_listener(handle, &WaylandListeners::handle, desktop);
}

void WaylandDesktop::on_global(void* data, wl_registry* registry, std::uint32_t name,
                               const char* interface, std::uint32_t version) {
  auto* desktop = static_cast<WaylandDesktop*>(data);
  const std::string_view wanted(interface);
  // The first seat: a desktop with several has them for several people at
  // one machine, and the first is the one that came with it.
  if (wanted == wl_seat_interface.name && !desktop->seat_) {
    desktop->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (wanted == zwp_virtual_keyboard_manager_v1_interface.name) {
    desktop->keyboards_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  } else if (wanted == "ext_data_control_manager_v1") {
    // The staged protocol before the wlroots one it grew from.
    desktop->data_control_ = DataControlGlobal{DataControlGlobal::Kind::Ext, name, version};
  } else if (wanted == "zwlr_data_control_manager_v1" &&
             !(desktop->data_control_ &&
               desktop->data_control_->kind == DataControlGlobal::Kind::Ext)) {
    desktop->data_control_ = DataControlGlobal{DataControlGlobal::Kind::Wlr, name, version};
  } else if (wanted == zwlr_foreign_toplevel_manager_v1_interface.name) {
    // Version 2 and later let a handle be destroyed.
    if (version < 2) return;
    desktop->toplevels_manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, 2));
    zwlr_foreign_toplevel_manager_v1_add_listener(desktop->toplevels_manager_,
                                                  &WaylandListeners::toplevels, desktop);
  }
}

Result<std::unique_ptr<WaylandDesktop>> WaylandDesktop::connect() {
  if (!std::getenv("WAYLAND_DISPLAY") && !std::getenv("WAYLAND_SOCKET")) {
    return fail("no Wayland compositor is named");
  }
  std::unique_ptr<WaylandDesktop> desktop(new WaylandDesktop());
  desktop->display_ = wl_display_connect(nullptr);
  if (!desktop->display_) return fail("couldn't connect to the Wayland compositor");
  desktop->registry_ = wl_display_get_registry(desktop->display_);
  wl_registry_add_listener(desktop->registry_, &WaylandListeners::registry, desktop.get());
  // The globals, then what binding them brought: the open windows.
  if (wl_display_roundtrip(desktop->display_) < 0 || wl_display_roundtrip(desktop->display_) < 0) {
    return fail("the Wayland compositor closed the connection");
  }
  if (desktop->data_control_ && desktop->seat_) {
    desktop->selections_ =
        bind_selections(desktop->registry_, *desktop->data_control_, desktop->seat_);
  }
  if (desktop->keyboards_ && desktop->seat_) {
    desktop->keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
        desktop->keyboards_, desktop->seat_);
    // A virtual keyboard takes no key before it has a keymap.
    if (auto uploaded = WaylandKeyboard::upload_keymap(*desktop, base_virtual_keymap());
        !uploaded) {
      return Error{uploaded.error()};
    }
    if (auto ready = desktop->roundtrip(); !ready) return Error{ready.error()};
  }
  desktop->wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (desktop->wake_fd_ < 0) return fail(std::string("eventfd: ") + std::strerror(errno));
  desktop->events_ = std::thread([d = desktop.get()] { d->dispatch_events(); });
  return desktop;
}

void WaylandDesktop::dispatch_events() {
  const int fd = wl_display_get_fd(display_);
  while (true) {
    while (wl_display_prepare_read(display_) != 0) {
      if (!dispatch_pending()) return;
    }
    wl_display_flush(display_);
    pollfd ready[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(ready, 2, -1) < 0 && errno != EINTR) {
      wl_display_cancel_read(display_);
      lost_ = true;
      return;
    }
    if (ready[1].revents) {
      wl_display_cancel_read(display_);
      return;
    }
    if (ready[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (wl_display_read_events(display_) < 0) {
        lost_ = true;
        return;
      }
    } else {
      wl_display_cancel_read(display_);
    }
    if (!dispatch_pending()) return;
  }
}

bool WaylandDesktop::dispatch_pending() {
  std::lock_guard lock(dispatch_mutex_);
  if (wl_display_dispatch_pending(display_) < 0) {
    lost_ = true;
    return false;
  }
  return true;
}

WaylandDesktop::~WaylandDesktop() {
  if (events_.joinable()) {
    const std::uint64_t one = 1;
    if (write(wake_fd_, &one, sizeof one) < 0) {
      // An eventfd takes a write until its counter is full, which one
      // write cannot make it.
    }
    events_.join();
  }
  if (wake_fd_ >= 0) close(wake_fd_);
  if (!display_) return;
  // What the clipboard held goes with the connection: the compositor
  // cancels our sources when we leave.
  for (const auto& [handle, window] : toplevels_) zwlr_foreign_toplevel_handle_v1_destroy(handle);
  if (toplevels_manager_) zwlr_foreign_toplevel_manager_v1_destroy(toplevels_manager_);
  selections_.reset();
  if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
  if (keyboards_) zwp_virtual_keyboard_manager_v1_destroy(keyboards_);
  if (seat_) wl_seat_destroy(seat_);
  if (registry_) wl_registry_destroy(registry_);
  wl_display_disconnect(display_);
}

Result<void> WaylandDesktop::check_connection() {
  if (const int error = wl_display_get_error(display_)) {
    lost_ = true;
    return fail(std::string("the Wayland compositor ended the connection: ") +
                std::strerror(error));
  }
  return {};
}

Result<void> WaylandDesktop::flush() {
  while (wl_display_flush(display_) < 0) {
    if (errno != EAGAIN) {
      if (auto lost = check_connection(); !lost) return lost;
      return fail(std::string("couldn't write to the Wayland compositor: ") + std::strerror(errno));
    }
    // The compositor reads more slowly than we write: wait until it has
    // taken some, so that nothing is dropped or reordered.
    pollfd ready{wl_display_get_fd(display_), POLLOUT, 0};
    if (poll(&ready, 1, kWriteTimeoutMs) == 0) {
      return fail("the Wayland compositor stopped taking requests");
    }
  }
  return {};
}

Result<void> WaylandDesktop::roundtrip() {
  wl_event_queue* queue = wl_display_create_queue(display_);
  const int done = wl_display_roundtrip_queue(display_, queue);
  wl_event_queue_destroy(queue);
  if (done < 0) {
    if (auto lost = check_connection(); !lost) return lost;
    return fail("lost the connection to the Wayland compositor");
  }
  return {};
}

namespace {

// One sync_events: its callback comes on the default queue, after every
// event sent before it. Owned by the callback, which may come after the
// waiter gave up.
struct EventSync {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
};

void on_events_synced(void* data, wl_callback* callback, std::uint32_t) {
  auto* holder = static_cast<std::shared_ptr<EventSync>*>(data);
  {
    std::lock_guard lock((*holder)->mutex);
    (*holder)->done = true;
  }
  (*holder)->done_cv.notify_all();
  delete holder;
  wl_callback_destroy(callback);
}

constexpr wl_callback_listener kEventSyncListener{on_events_synced};

}  // namespace

Result<void> WaylandDesktop::sync_events() {
  auto sync = std::make_shared<EventSync>();
  {
    // The event thread may send the request at once; it dispatches the
    // answer only once the callback has its listener.
    std::lock_guard lock(dispatch_mutex_);
    wl_callback* callback = wl_display_sync(display_);
    wl_callback_add_listener(callback, &kEventSyncListener, new std::shared_ptr<EventSync>(sync));
  }
  if (auto sent = flush(); !sent) return sent;
  std::unique_lock lock(sync->mutex);
  if (!sync->done_cv.wait_for(lock, std::chrono::milliseconds(kWriteTimeoutMs),
                              [&] { return sync->done || lost_; })) {
    return fail("the Wayland compositor did not answer in time");
  }
  if (!sync->done) return fail("lost the connection to the Wayland compositor");
  return {};
}

Result<WindowClass> WaylandDesktop::activated_window_class() {
  std::lock_guard lock(activated_mutex_);
  if (!activated_) return fail("no window has the keyboard focus");
  // A Wayland window has an app id only, which plays both names of an X11
  // window's class.
  return WindowClass{activated_app_id_, activated_app_id_};
}

Result<void> WaylandDesktop::set_selection(const std::string& text, bool primary) {
  if (auto set = selections_->set(text, primary); !set) return set;
  // The compositor answers with the new offer, which the event thread takes
  // in: a read of the clipboard right after must find the text just set,
  // not the offer before it (a paste that puts the clipboard back would
  // put back the wrong text).
  return sync_events();
}

Result<std::optional<std::string>> WaylandDesktop::clipboard_text() {
  if (!selections_) return fail(kCannotReadClipboard);
  auto pipe = selections_->receive_text();
  if (!pipe) return Error{pipe.error()};
  if (!pipe.value()) return std::optional<std::string>();
  if (auto sent = flush(); !sent) return Error{sent.error()};
  // The holder writes on its own time; one that never finishes must not hold
  // up the paste for more than a moment.
  const int fd = pipe.value()->get();
  std::string text;
  char buffer[65536];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, kClipboardReadTimeoutMs) <= 0) {
      return fail("the application holding the clipboard did not answer in time");
    }
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return fail("couldn't read the clipboard");
    if (count == 0) return std::optional<std::string>(std::move(text));
    text.append(buffer, static_cast<std::size_t>(count));
    if (text.size() > kMostClipboardBytes) return fail("the clipboard holds too much to keep");
  }
}

// The selections stay with the desktop object; the handle only sets and
// reads them.
class WaylandClipboard : public ClipboardHandle {
 public:
  explicit WaylandClipboard(WaylandDesktop& desktop) : desktop_(desktop) {}
  Result<void> set_text(const std::string& text) override {
    return desktop_.set_selection(text, false);
  }
  Result<void> set_primary_text(const std::string& text) override {
    return desktop_.set_selection(text, true);
  }
  Result<std::optional<std::string>> text() override { return desktop_.clipboard_text(); }

 private:
  WaylandDesktop& desktop_;
};

std::unique_ptr<ClipboardHandle> WaylandDesktop::open_clipboard() {
  return std::make_unique<WaylandClipboard>(*this);
}

Result<std::unique_ptr<KeyboardSimulator>> WaylandDesktop::create_keyboard() {
  if (!offers_virtual_keyboard()) return fail("the Wayland compositor offers no virtual keyboard");
  return std::unique_ptr<KeyboardSimulator>(new WaylandKeyboard(*this));
}

}  // namespace deziv
