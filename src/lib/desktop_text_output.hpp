#pragma once

// The desktop side of text delivery: the GTK clipboard and primary
// selection, set on the main thread (the clipboard handed to a clipboard
// manager where one runs), and keystrokes sent to the focused window through
// X11 (X11Keyboard).

#include "audio/text_output.hpp"

namespace deziv {

class DesktopTextOutput : public TextOutput {
 public:
  Result<std::unique_ptr<ClipboardHandle>> open_clipboard() override;
  Result<std::unique_ptr<KeyboardSimulator>> create_keyboard() override;
};

}  // namespace deziv
