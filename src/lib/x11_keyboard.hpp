#pragma once

// Keystrokes on X11 through the XTEST extension, each found by what it types
// in the layout the user has now (XKB), never by the key codes of a US
// keyboard. Characters the layout lacks are typed from spare keys bound to
// them for the moment and unbound afterwards, so the keymap ends as it was
// found.

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "audio/text_output.hpp"
#include "audio/typing_plan.hpp"

namespace deziv {

class X11Keyboard : public KeyboardSimulator {
 public:
  // Its own connection to the default display, used only on the calling
  // thread.
  static Result<std::unique_ptr<X11Keyboard>> open();
  // Releases every key still held and unbinds every spare key still bound.
  ~X11Keyboard() override;
  X11Keyboard(const X11Keyboard&) = delete;
  X11Keyboard& operator=(const X11Keyboard&) = delete;

  Result<void> press(SimulatedKey key) override;
  Result<void> release(SimulatedKey key) override;
  Result<void> click(SimulatedKey key) override;
  Result<void> enter_text(const std::string& text, std::stop_token stop) override;
  Result<WindowClass> focused_window_class() override;

 private:
  struct Connection;
  explicit X11Keyboard(std::unique_ptr<Connection> connection);

  // Which layout's keys to read: what they type now, with the locked
  // modifiers (Caps Lock) as they are, for typing a text; or their plain
  // level, for a shortcut, which an application reads by its key symbol
  // whatever the lock state (Ctrl+V is Ctrl+V with Caps Lock on, and
  // pressing Shift for it would make it Ctrl+Shift+V).
  enum class Levels { AsLocked, Plain };
  KeyboardLayout read_layout(Levels levels);
  Result<unsigned> keycode_of(SimulatedKey key);
  Result<void> send(unsigned keycode, bool down);
  // Stops before the next keystroke once `stop` is requested; the spare keys
  // are unbound all the same.
  Result<void> type_round(const TypingRound& round, const std::stop_token& stop = {});
  void unbind_all();

  std::unique_ptr<Connection> x_;
  std::vector<unsigned> held_;
  std::vector<unsigned> bound_;
};

}  // namespace deziv
