#include "lib/x11_hotkeys.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/unique_fd.hpp"
#include "lib/hotkey_requests.hpp"
#include "lib/x11_errors.hpp"

// Xlib last: its extension header defines min and max as macros.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef min
#undef max

namespace deziv {
namespace {

using Request = HotkeyRequest;


// The modifier bits of this keyboard. Alt, Super and the locks sit on Mod1..Mod5
// in whatever way the keyboard map says.
struct ModifierMasks {
  unsigned alt = Mod1Mask;
  unsigned super = Mod4Mask;
  unsigned num_lock = 0;
  unsigned scroll_lock = 0;
};

ModifierMasks read_modifier_masks(Display* display) {
  ModifierMasks masks;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return masks;
  bool alt_found = false;
  bool super_found = false;
  for (int modifier = Mod1MapIndex; modifier <= Mod5MapIndex; ++modifier) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
      if (code == 0) continue;
      KeySym sym = XkbKeycodeToKeysym(display, code, 0, 0);
      unsigned bit = 1u << modifier;
      if (sym == XK_Num_Lock) masks.num_lock = bit;
      if (sym == XK_Scroll_Lock) masks.scroll_lock = bit;
      if (!alt_found && (sym == XK_Alt_L || sym == XK_Alt_R)) {
        masks.alt = bit;
        alt_found = true;
      }
      if (!super_found && (sym == XK_Super_L || sym == XK_Super_R)) {
        masks.super = bit;
        super_found = true;
      }
    }
  }
  XFreeModifiermap(map);
  return masks;
}

// Every combination of the lock modifiers, so that the hotkey fires whatever
// state CapsLock, NumLock and ScrollLock are in.
std::vector<unsigned> lock_variants(const ModifierMasks& masks, unsigned wanted) {
  std::vector<unsigned> locks{LockMask};
  for (unsigned lock : {masks.num_lock, masks.scroll_lock}) {
    // A lock that shares its bit with a modifier of the hotkey cannot be told
    // apart from it.
    if (lock != 0 && (lock & wanted) == 0 && (lock & LockMask) == 0) locks.push_back(lock);
  }
  std::vector<unsigned> variants{0};
  for (unsigned lock : locks) {
    std::size_t count = variants.size();
    for (std::size_t i = 0; i < count; ++i) {
      if ((variants[i] & lock) == 0) variants.push_back(variants[i] | lock);
    }
  }
  return variants;
}

std::string describe_x_error(Display* display, const XErrorEvent& error,
                             const Accelerator& accelerator) {
  if (error.error_code == BadAccess) {
    return accelerator_text(accelerator) + " is already taken by another application";
  }
  char text[256] = {};
  XGetErrorText(display, error.error_code, text, sizeof text);
  return "the X server refused to grab " + accelerator_text(accelerator) + ": " + text;
}

struct Grab {
  KeyCode code;
  std::vector<unsigned> modifier_sets;
};

}  // namespace

class X11Hotkeys::Service {
 public:
  Service(HotkeyEventHandler handler, std::string display_name)
      : display_name_(std::move(display_name)) {
    wake_ = UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    auto [request_sender, request_receiver] = make_channel<Request>();
    requests_ = std::move(request_sender);
    auto [event_sender, event_receiver] = make_channel<KeyState>();
    delivery_.emplace(std::move(handler), std::move(event_receiver));
    x_thread_ = std::thread(
        [this, receiver = std::move(request_receiver), events = std::move(event_sender)]() mutable {
          run_x_thread(receiver, events);
        });
  }

  ~Service() { stop(); }

  Result<void> register_hotkey(const Accelerator& accelerator) {
    return request_registration([this](Request request) { return send(std::move(request)); },
                                accelerator);
  }

  void unregister_all() {
    request_unregistration([this](Request request) { return send(std::move(request)); });
  }

  void stop() {
    std::lock_guard lock(stop_mutex_);
    if (stopped_) return;
    stopped_ = true;
    if (delivery_) delivery_->stop_handing_out();
    requests_.close();
    wake();
    // The X thread closes the event channel as it ends, which lets the
    // delivery thread finish after the handler call it may be in.
    if (x_thread_.joinable()) x_thread_.join();
    if (delivery_) delivery_->join();
  }

 private:
  bool send(Request request) {
    if (!requests_.send(std::move(request))) return false;
    wake();
    return true;
  }

  void wake() {
    std::uint64_t one = 1;
    if (wake_.valid()) (void)!write(wake_.get(), &one, sizeof one);
  }


  void run_x_thread(Receiver<Request>& requests, Sender<KeyState>& events) {
    events_ = &events;
    Display* display = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
    if (!display) {
      std::string name = XDisplayName(display_name_.empty() ? nullptr : display_name_.c_str());
      open_error_ = "can't open the X display \"" + name + "\"";
      while (auto request = requests.recv()) answer_without_display(*request);
      events.close();
      return;
    }
    display_ = display;
    // X reports a refused grab later, as an error on this connection.
    set_thread_error_sink(&errors_);

    // With detectable auto-repeat a held key sends repeated presses and one
    // release at the end, instead of a release and a press for every repeat.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display_, True, &supported);
    keep_errors_on_connection(display_);
    root_ = DefaultRootWindow(display_);

    serve(requests);

    release_grab();
    XCloseDisplay(display_);
    display_ = nullptr;
    set_thread_error_sink(nullptr);
    events.close();
  }

  void serve(Receiver<Request>& requests) {
    const int x_fd = ConnectionNumber(display_);
    for (;;) {
      while (auto request = requests.try_recv()) answer(*request);
      if (requests.closed()) return;
      // Replies to grabs may have queued events; handle those before waiting.
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        on_event(event);
      }
      pollfd fds[2] = {{x_fd, POLLIN, 0}, {wake_.get(), POLLIN, 0}};
      // Without a wake-up descriptor, look at the requests ten times a second.
      if (poll(fds, 2, wake_.valid() ? -1 : 100) < 0 && errno != EINTR) return;
      if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        (void)!read(wake_.get(), &count, sizeof count);
      }
    }
  }

  void answer_without_display(Request& request) {
    answer_request(
        request, [this](const Accelerator&) -> Result<void> { return fail(open_error_); }, [] {});
  }

  void answer(Request& request) {
    answer_request(
        request, [this](const Accelerator& accelerator) { return grab(accelerator); },
        [this] { release_grab(); });
  }

  Result<void> grab(const Accelerator& accelerator) {
    // One hotkey at a time: registering replaces the previous grab.
    release_grab();
    KeySym sym = XStringToKeysym(accelerator.keysym.c_str());
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
    if (code == 0) return fail("this keyboard has no " + accelerator.key_label + " key");

    ModifierMasks masks = read_modifier_masks(display_);
    unsigned wanted = 0;
    if (accelerator.control) wanted |= ControlMask;
    if (accelerator.shift) wanted |= ShiftMask;
    if (accelerator.alt) wanted |= masks.alt;
    if (accelerator.super) wanted |= masks.super;

    Grab grab{code, {}};
    for (unsigned locks : lock_variants(masks, wanted))
      grab.modifier_sets.push_back(wanted | locks);

    errors_.clear();
    for (unsigned modifiers : grab.modifier_sets) {
      XGrabKey(display_, code, modifiers, root_, False, GrabModeAsync, GrabModeAsync);
    }
    XSync(display_, False);
    if (!errors_.empty()) {
      XErrorEvent first = errors_.front();
      // Give back the variants that did succeed.
      ungrab(grab);
      return fail(describe_x_error(display_, first, accelerator));
    }
    grab_ = std::move(grab);
    return {};
  }

  void ungrab(const Grab& grab) {
    for (unsigned modifiers : grab.modifier_sets) XUngrabKey(display_, grab.code, modifiers, root_);
    XSync(display_, False);
    errors_.clear();
  }

  void release_grab() {
    if (!grab_) return;
    ungrab(*grab_);
    grab_.reset();
    // The key's own release would no longer be recognised; every press gets
    // its release, so that push-to-talk does not go on recording.
    if (key_down_) {
      key_down_ = false;
      events_->send(KeyState::Released);
    }
  }

  void on_event(XEvent& event) {
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      return;
    }
    // While the grabbed key is held the whole keyboard is grabbed, so other
    // keys arrive here too; only the hotkey's own key counts.
    if (event.type != KeyPress && event.type != KeyRelease) return;
    if (!grab_ || event.xkey.keycode != grab_->code) return;
    if (event.type == KeyPress) {
      // Auto-repeat of a held key: one press until it is released.
      if (key_down_) return;
      key_down_ = true;
      events_->send(KeyState::Pressed);
    } else {
      if (!key_down_) return;
      key_down_ = false;
      events_->send(KeyState::Released);
    }
  }

  const std::string display_name_;
  UniqueFd wake_;
  Sender<Request> requests_;
  std::mutex stop_mutex_;
  bool stopped_ = false;
  std::thread x_thread_;
  std::optional<HotkeyDelivery> delivery_;

  // The X thread's own.
  Display* display_ = nullptr;
  Window root_ = 0;
  std::string open_error_;
  std::vector<XErrorEvent> errors_;
  std::optional<Grab> grab_;
  bool key_down_ = false;
  Sender<KeyState>* events_ = nullptr;
};

X11Hotkeys::X11Hotkeys(HotkeyEventHandler handler, std::string display_name)
    : service_(std::make_unique<Service>(std::move(handler), std::move(display_name))) {}

X11Hotkeys::~X11Hotkeys() {
  stop();
}

Result<void> X11Hotkeys::register_hotkey(const Accelerator& accelerator) {
  return service_->register_hotkey(accelerator);
}

void X11Hotkeys::unregister_all() {
  service_->unregister_all();
}

void X11Hotkeys::stop() {
  service_->stop();
}

}  // namespace deziv
