#pragma once

// How a transcript reaches the focused application: the system clipboard and
// a keyboard simulator. The desktop shell supplies the real ones (a wlroots
// compositor's data control and virtual keyboard, GTK's clipboard, X11
// keystrokes); tests supply fakes. Error texts are the
// services' own descriptions; delivery adds what was being done.

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "base/result.hpp"

namespace deziv {

class ClipboardHandle {
 public:
  virtual ~ClipboardHandle() = default;
  // Sets the clipboard's text so that it stays available to other
  // applications after the handle is gone.
  virtual Result<void> set_text(const std::string& text) = 0;
  // Sets the primary selection, which some terminals paste with Shift+Insert.
  virtual Result<void> set_primary_text(const std::string& text) = 0;
  // The clipboard's text, from whichever application holds it; none when
  // it is empty or holds no text (an image, say).
  virtual Result<std::optional<std::string>> text() = 0;
};

// Keys by what they mean, whatever key of the user's layout carries them.
enum class SimulatedKey { Control, Shift, V, Insert };

// "Control", "Shift", "v", "Insert".
inline const char* key_name(SimulatedKey key) {
  switch (key) {
    case SimulatedKey::Control:
      return "Control";
    case SimulatedKey::Shift:
      return "Shift";
    case SimulatedKey::V:
      return "v";
    case SimulatedKey::Insert:
      return "Insert";
  }
  return "?";
}

// The class of a window (X11's WM_CLASS): its instance and class names, such
// as "xterm" and "XTerm"; a Wayland window's app id is both.
struct WindowClass {
  std::string instance;
  std::string name;
};

// Releases every key it still holds when destroyed.
class KeyboardSimulator {
 public:
  virtual ~KeyboardSimulator() = default;
  virtual Result<void> press(SimulatedKey key) = 0;
  virtual Result<void> release(SimulatedKey key) = 0;
  // Press and release; V is the key that types the letter v on the user's
  // keyboard layout.
  virtual Result<void> click(SimulatedKey key) = 0;
  // Types the text as characters, one key after another. Once `stop` is
  // requested no further key goes out: typing ends between two keys with
  // every key released, and succeeds with the part typed so far.
  virtual Result<void> enter_text(const std::string& text, std::stop_token stop) = 0;
  // The class of the window that has the keyboard focus, which the keys
  // reach.
  virtual Result<WindowClass> focused_window_class() = 0;
};

// What create_keyboard fails with on a desktop that lets no program send
// keys to other windows at all; delivery then leaves the text on the
// clipboard.
inline constexpr const char* kNoWayToSendKeys = "this desktop offers no way to send keys";
// How open_clipboard fails where the desktop lets only the focused
// application set the clipboard (a Wayland desktop without data control,
// when the program's windows run on it natively).
inline constexpr const char* kNoWayToSetClipboard =
    "this desktop lets only the focused application set the clipboard";

// How reading the clipboard fails where the program can only write it.
inline constexpr const char* kCannotReadClipboard = "this desktop's clipboard cannot be read";

class TextOutput {
 public:
  virtual ~TextOutput() = default;
  virtual Result<std::unique_ptr<ClipboardHandle>> open_clipboard() = 0;
  virtual Result<std::unique_ptr<KeyboardSimulator>> create_keyboard() = 0;
};

}  // namespace deziv
