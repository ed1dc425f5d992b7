#pragma once

// Which keys paste in the focused application. Most take Ctrl+V; terminals
// read Ctrl+V as a control character and have paste keys of their own, and
// some of them paste the primary selection rather than the clipboard.

#include <vector>

#include "audio/text_output.hpp"

namespace deziv {

struct PasteKeys {
  // Held, in this order, while `key` is pressed.
  std::vector<SimulatedKey> modifiers;
  SimulatedKey key;
  // The application pastes the primary selection, which must hold the text
  // as well.
  bool primary = false;

  bool operator==(const PasteKeys&) const = default;
};

// The paste keys of the application whose window has this class: the
// table's entry for its instance or class name (letter case aside), Ctrl+V
// for every other window.
PasteKeys paste_keys_for(const WindowClass& window);

}  // namespace deziv
