#include "lib/wayland_keyboard.hpp"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/stoppable_thread.hpp"
#include "lib/virtual_keymap.hpp"
#include "lib/wayland_desktop.hpp"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace deziv {
namespace {

// Typing pace. The compositor takes keys as fast as they come and passes
// each on to the focused application at once, whether it reads them or not.
// What the application has not read yet waits in its socket, which holds a
// few hundred writes of the compositor, whatever their size; one more and
// the compositor drops the application's connection. A GTK text view that
// grows one long line reads more slowly with every character. So the keys
// go out in bursts, each sent at once, so that the compositor reads and
// passes on a whole burst in one go, and each handled by the compositor
// before a pause: some 500 characters a second, and the longest text typed
// (kMostCharactersTyped) fits in the socket even if the application reads
// nothing until the end.
constexpr std::size_t kKeysPerBurst = 16;
constexpr auto kBurstPause = std::chrono::milliseconds(32);

// Key events carry a time in milliseconds; only their order matters.
std::uint32_t now_ms() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::uint32_t modifier_mask(std::uint32_t key) {
  if (key == virtual_keycode(SimulatedKey::Control)) return kVirtualControlMask;
  if (key == virtual_keycode(SimulatedKey::Shift)) return kVirtualShiftMask;
  return 0;
}

}  // namespace

WaylandKeyboard::WaylandKeyboard(WaylandDesktop& desktop)
    : desktop_(desktop), in_use_(desktop.keyboard_mutex_) {}

WaylandKeyboard::~WaylandKeyboard() {
  for (auto key = held_.rbegin(); key != held_.rend(); ++key) {
    zwp_virtual_keyboard_v1_key(desktop_.keyboard_, now_ms(), *key, WL_KEYBOARD_KEY_STATE_RELEASED);
  }
  if (modifiers_) zwp_virtual_keyboard_v1_modifiers(desktop_.keyboard_, 0, 0, 0, 0);
  (void)desktop_.flush();
}

Result<void> WaylandKeyboard::upload_keymap(WaylandDesktop& desktop, const std::string& keymap) {
  // The compositor maps the file; the text ends with its NUL.
  const int fd = memfd_create("deziv-keymap", MFD_CLOEXEC);
  if (fd < 0) return fail(std::string("couldn't make a keymap file: ") + std::strerror(errno));
  const std::size_t size = keymap.size() + 1;
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd, keymap.c_str() + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      close(fd);
      return fail(std::string("couldn't write the keymap file: ") + std::strerror(error));
    }
    written += static_cast<std::size_t>(n);
  }
  // libwayland sends a duplicate of the descriptor.
  zwp_virtual_keyboard_v1_keymap(desktop.keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                 static_cast<std::uint32_t>(size));
  close(fd);
  return desktop.flush();
}

Result<void> WaylandKeyboard::ensure_keymap() {
  if (has_keymap_) return {};
  if (auto uploaded = upload_keymap(desktop_, base_virtual_keymap()); !uploaded) return uploaded;
  has_keymap_ = true;
  return {};
}

Result<void> WaylandKeyboard::send(std::uint32_t key, bool down) {
  queue(key, down);
  return desktop_.flush();
}

void WaylandKeyboard::queue(std::uint32_t key, bool down) {
  zwp_virtual_keyboard_v1_key(
      desktop_.keyboard_, now_ms(), key,
      down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  if (down) {
    held_.push_back(key);
  } else {
    std::erase(held_, key);
  }
  // The keymap makes the compositor track Control and Shift from their
  // keys already; saying so as well keeps a compositor that only reads the
  // modifier events right.
  if (const std::uint32_t mask = modifier_mask(key)) {
    modifiers_ = down ? (modifiers_ | mask) : (modifiers_ & ~mask);
    zwp_virtual_keyboard_v1_modifiers(desktop_.keyboard_, modifiers_, 0, 0, 0);
  }
}

Result<void> WaylandKeyboard::press(SimulatedKey key) {
  if (auto ready = ensure_keymap(); !ready) return ready;
  return send(virtual_keycode(key), true);
}

Result<void> WaylandKeyboard::release(SimulatedKey key) {
  if (auto ready = ensure_keymap(); !ready) return ready;
  return send(virtual_keycode(key), false);
}

Result<void> WaylandKeyboard::click(SimulatedKey key) {
  if (auto ready = ensure_keymap(); !ready) return ready;
  if (auto down = send(virtual_keycode(key), true); !down) return down;
  if (auto up = send(virtual_keycode(key), false); !up) return up;
  return desktop_.roundtrip();
}

Result<void> WaylandKeyboard::enter_text(const std::string& text, std::stop_token stop) {
  // The keys reach the application in order with their keymap before them,
  // so no pause is needed between a keymap and its keys.
  std::size_t in_burst = 0;
  for (const VirtualTypingRound& round : plan_virtual_typing(text)) {
    if (stop.stop_requested()) break;
    if (auto uploaded = upload_keymap(desktop_, round.keymap); !uploaded) return uploaded;
    // Its simulated keys are those of every keymap.
    has_keymap_ = true;
    for (std::uint32_t key : round.keys) {
      if (in_burst == kKeysPerBurst) {
        if (auto handled = desktop_.roundtrip(); !handled) return handled;
        if (wait_for_stop(stop, kBurstPause)) break;
        in_burst = 0;
      }
      // Checked between whole keystrokes only, so a stop leaves no key down.
      if (stop.stop_requested()) break;
      // A burst of 16 keystrokes is some 700 bytes: libwayland's buffer of
      // 4 KiB holds it until the round trip sends it.
      queue(key, true);
      queue(key, false);
      ++in_burst;
    }
  }
  return desktop_.roundtrip();
}

Result<WindowClass> WaylandKeyboard::focused_window_class() {
  return desktop_.activated_window_class();
}

}  // namespace deziv
