#include "lib/x11_keyboard.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "base/stoppable_thread.hpp"
#include "lib/x11_errors.hpp"

namespace deziv {
namespace {

// Typing pace, per character: slow enough for applications that read the
// keyboard one event at a time.
constexpr auto kTypingDelay = std::chrono::milliseconds(12);

// How long spare keys stay bound after their last keystroke. An application
// looks a key up when it handles the key event, which may be a while after
// it was sent; unbound too early, the key would type nothing there.
constexpr auto kBindingSettleDelay = std::chrono::milliseconds(300);

bool is_dead_key(KeySym sym) {
  return sym >= XK_dead_grave && sym <= 0xfe9f;
}

// The character a key types, when typing it puts that character in.
char32_t character_of(KeySym sym) {
  if (sym == NoSymbol || IsModifierKey(sym) || IsKeypadKey(sym) || is_dead_key(sym)) return 0;
  return static_cast<char32_t>(xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(sym)));
}

KeySym keysym_of(SimulatedKey key) {
  switch (key) {
    case SimulatedKey::Control:
      return XK_Control_L;
    case SimulatedKey::Shift:
      return XK_Shift_L;
    case SimulatedKey::V:
      return XK_v;
    case SimulatedKey::Insert:
      return XK_Insert;
  }
  return NoSymbol;
}

}  // namespace

struct X11Keyboard::Connection {
  Display* display = nullptr;
  std::vector<XErrorEvent> errors;

  ~Connection() {
    if (display) XCloseDisplay(display);
    set_thread_error_sink(nullptr);
  }

  // Sends what is queued and waits for the server; the first error it
  // reported since the last look, if any.
  std::optional<std::string> sync() {
    XSync(display, False);
    if (errors.empty()) return std::nullopt;
    char text[256] = {};
    XGetErrorText(display, errors.front().error_code, text, sizeof text);
    errors.clear();
    return std::string(text);
  }
};

Result<std::unique_ptr<X11Keyboard>> X11Keyboard::open() {
  auto x = std::make_unique<Connection>();
  x->display = XOpenDisplay(nullptr);
  if (!x->display) return fail("couldn't connect to the X display");
  keep_errors_on_connection(x->display);
  set_thread_error_sink(&x->errors);
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(x->display, &event_base, &error_base, &major, &minor)) {
    return fail("the X server has no XTEST extension");
  }
  major = XkbMajorVersion;
  minor = XkbMinorVersion;
  int opcode = 0;
  if (!XkbQueryExtension(x->display, &opcode, &event_base, &error_base, &major, &minor)) {
    return fail("the X server has no XKB extension");
  }
  return std::unique_ptr<X11Keyboard>(new X11Keyboard(std::move(x)));
}

X11Keyboard::X11Keyboard(std::unique_ptr<Connection> connection) : x_(std::move(connection)) {}

X11Keyboard::~X11Keyboard() {
  for (auto keycode = held_.rbegin(); keycode != held_.rend(); ++keycode) {
    XTestFakeKeyEvent(x_->display, *keycode, False, CurrentTime);
  }
  if (!bound_.empty()) {
    x_->sync();
    std::this_thread::sleep_for(kBindingSettleDelay);
    unbind_all();
  }
  x_->sync();
}

KeyboardLayout X11Keyboard::read_layout(Levels levels) {
  KeyboardLayout layout;
  XkbDescPtr xkb = XkbGetMap(x_->display, XkbAllClientInfoMask, XkbUseCoreKbd);
  if (!xkb) return layout;
  XkbStateRec state{};
  XkbGetState(x_->display, XkbUseCoreKbd, &state);
  const unsigned locked = levels == Levels::AsLocked ? state.locked_mods : 0;
  // With no Shift key, no character can be typed shifted.
  const bool has_shift = XKeysymToKeycode(x_->display, XK_Shift_L) != 0;
  for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code; ++keycode) {
    if (XkbKeyNumSyms(xkb, keycode) == 0) {
      layout.spare_keycodes.push_back(static_cast<std::uint8_t>(keycode));
      continue;
    }
    KeySym plain = NoSymbol;
    KeySym shifted = NoSymbol;
    unsigned consumed = 0;
    XkbTranslateKeyCode(xkb, keycode, XkbBuildCoreState(locked, state.group), &consumed, &plain);
    XkbTranslateKeyCode(xkb, keycode, XkbBuildCoreState(locked | ShiftMask, state.group),
                        &consumed, &shifted);
    layout.keys.push_back({static_cast<std::uint8_t>(keycode), character_of(plain),
                           has_shift ? character_of(shifted) : 0});
  }
  XkbFreeKeyboard(xkb, 0, True);
  return layout;
}

Result<unsigned> X11Keyboard::keycode_of(SimulatedKey key) {
  if (key == SimulatedKey::V) {
    // The key that types the letter v in the current layout, wherever it is.
    for (const auto& layout_key : read_layout(Levels::Plain).keys) {
      if (layout_key.plain == U'v') return layout_key.keycode;
    }
  }
  const KeyCode keycode = XKeysymToKeycode(x_->display, keysym_of(key));
  if (keycode == 0) return fail(std::string("the keyboard has no ") + key_name(key) + " key");
  return keycode;
}

Result<void> X11Keyboard::send(unsigned keycode, bool down) {
  if (!XTestFakeKeyEvent(x_->display, keycode, down ? True : False, CurrentTime)) {
    return fail("the X server refused a key event");
  }
  if (down) {
    held_.push_back(keycode);
  } else {
    std::erase(held_, keycode);
  }
  XFlush(x_->display);
  return {};
}

Result<void> X11Keyboard::press(SimulatedKey key) {
  auto keycode = keycode_of(key);
  if (!keycode) return Error{keycode.error()};
  return send(keycode.value(), true);
}

Result<void> X11Keyboard::release(SimulatedKey key) {
  auto keycode = keycode_of(key);
  if (!keycode) return Error{keycode.error()};
  return send(keycode.value(), false);
}

Result<void> X11Keyboard::click(SimulatedKey key) {
  if (key == SimulatedKey::V) {
    // A layout without the letter v gets it on a spare key.
    auto rounds = plan_typing("v", read_layout(Levels::Plain));
    if (!rounds) return Error{rounds.error()};
    return type_round(rounds.value().front());
  }
  auto keycode = keycode_of(key);
  if (!keycode) return Error{keycode.error()};
  if (auto down = send(keycode.value(), true); !down) return down;
  return send(keycode.value(), false);
}

Result<void> X11Keyboard::enter_text(const std::string& text, std::stop_token stop) {
  auto rounds = plan_typing(text, read_layout(Levels::AsLocked));
  if (!rounds) return Error{rounds.error()};
  for (const TypingRound& round : rounds.value()) {
    if (stop.stop_requested()) break;
    if (auto typed = type_round(round, stop); !typed) return typed;
  }
  return {};
}

Result<void> X11Keyboard::type_round(const TypingRound& round, const std::stop_token& stop) {
  for (const auto& [keycode, character] : round.bindings) {
    // Twice, so that Shift and CapsLock type it unchanged too.
    KeySym syms[2];
    syms[0] = syms[1] = xkb_utf32_to_keysym(static_cast<std::uint32_t>(character));
    if (syms[0] == NoSymbol) return fail("no key symbol types this character");
    XChangeKeyboardMapping(x_->display, keycode, 2, syms, 1);
    bound_.push_back(keycode);
  }
  if (auto error = x_->sync()) return fail("the X server refused to bind a spare key: " + *error);

  const KeyCode shift = XKeysymToKeycode(x_->display, XK_Shift_L);
  // Checked between whole keystrokes only, so a stop never leaves Shift
  // down; the pause ends as soon as the stop comes.
  for (const Keystroke& stroke : round.strokes) {
    if (stop.stop_requested()) break;
    Result<void> step;
    if (stroke.shift) step = send(shift, true);
    if (step) step = send(stroke.keycode, true);
    if (step) step = send(stroke.keycode, false);
    if (step && stroke.shift) step = send(shift, false);
    if (!step) return step;
    if (wait_for_stop(stop, kTypingDelay)) break;
  }
  if (auto error = x_->sync()) return fail("the X server refused a key event: " + *error);

  if (!bound_.empty()) {
    std::this_thread::sleep_for(kBindingSettleDelay);
    unbind_all();
    if (auto error = x_->sync())
      return fail("the X server refused to unbind a spare key: " + *error);
  }
  return {};
}

void X11Keyboard::unbind_all() {
  KeySym none = NoSymbol;
  for (unsigned keycode : bound_) XChangeKeyboardMapping(x_->display, keycode, 1, &none, 1);
  bound_.clear();
}

Result<WindowClass> X11Keyboard::focused_window_class() {
  Window window = None;
  int revert = 0;
  XGetInputFocus(x_->display, &window, &revert);
  // The focus may sit on a child of the application's window (xterm's text
  // area, for one): the class is on the window the application gave it to.
  const Window root = DefaultRootWindow(x_->display);
  while (window != None && window != PointerRoot && window != root) {
    XClassHint hint{};
    if (XGetClassHint(x_->display, window, &hint)) {
      WindowClass found{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
      XFree(hint.res_name);
      XFree(hint.res_class);
      x_->sync();
      return found;
    }
    Window parent = None;
    Window tree_root = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x_->display, window, &tree_root, &parent, &children, &count)) break;
    if (children) XFree(children);
    window = parent;
  }
  x_->sync();
  return fail("no window with a class has the keyboard focus");
}

}  // namespace deziv
