// Presses and releases F4 on a virtual keyboard of its own, as a user's
// keyboard would, for tests of the compositor's key bindings. One request a
// line on standard input ("press", "release"), one "ok" a line back once
// the compositor has the key.

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace {

// evdev's KEY_F4; the keymap's own code is 8 more.
constexpr std::uint32_t kF4 = 62;

// Code 70 is kF4's 62 plus 8, so the two must change together. The one-level type uses no
// modifiers, so the key gives F4 whatever modifiers are held.
constexpr const char* kKeymap =
    "xkb_keymap {\n"
    "  xkb_keycodes \"f4\" { minimum = 8; maximum = 255; <FK04> = 70; };\n"
    "  xkb_types \"f4\" { type \"ONE_LEVEL\" { modifiers = none; level_name[Level1] = \"Any\"; }; };\n"
    "  xkb_compatibility \"f4\" { };\n"
    "  xkb_symbols \"f4\" { key <FK04> { [ F4 ] }; };\n"
    "};\n";

// Filled in by on_global during the first roundtrip in main, and still null afterwards if the
// compositor does not offer the interface.
wl_seat* seat = nullptr;
zwp_virtual_keyboard_manager_v1* manager = nullptr;

void on_global(void*, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t) {
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat) {
    seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
    manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  }
}

// The cast keeps the low 32 bits, so the value wraps about every 49.7 days (2^32 ms). Key events
// carry a time without a fixed starting point, so only differences count.
std::uint32_t now_ms() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "no Wayland compositor\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  const wl_registry_listener listener{on_global, [](void*, wl_registry*, std::uint32_t) {}};
  wl_registry_add_listener(registry, &listener, nullptr);
  // The globals arrive as events, and this wait dispatches them; without it seat and manager would
  // still be null at the check below.
  wl_display_roundtrip(display);
  if (!seat || !manager) {
    std::fprintf(stderr, "the compositor offers no virtual keyboard\n");
    return 1;
  }
  zwp_virtual_keyboard_v1* keyboard =
      zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
  const int fd = memfd_create("f4-keymap", MFD_CLOEXEC);
  const std::size_t size = std::strlen(kKeymap) + 1;
  if (fd < 0 || write(fd, kKeymap, size) != static_cast<ssize_t>(size)) return 1;
  // The keymap has to come before the first key request, which the protocol otherwise answers with
  // an error. Its size counts the terminating zero.
  zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                 static_cast<std::uint32_t>(size));
  // libwayland duplicates the descriptor when it queues the request, so this one can be closed
  // before anything is sent.
  close(fd);
  std::string request;
  while (std::getline(std::cin, request)) {
    // Any line other than "press" counts as a release.
    const bool press = request == "press";
    zwp_virtual_keyboard_v1_key(keyboard, now_ms(), kF4,
                                press ? WL_KEYBOARD_KEY_STATE_PRESSED
                                      : WL_KEYBOARD_KEY_STATE_RELEASED);
    // Waits until the compositor has handled the key, so the answer cannot run ahead of it; a
    // negative result means the connection failed.
    if (wl_display_roundtrip(display) < 0) return 1;
    std::cout << "ok" << std::endl;
  }
  // The proxies go before the display whose connection they use.
  zwp_virtual_keyboard_v1_destroy(keyboard);
  zwp_virtual_keyboard_manager_v1_destroy(manager);
  wl_seat_destroy(seat);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return 0;
}
