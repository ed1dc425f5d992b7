#pragma once

#include <memory>

#include "base/event_sink.hpp"
#include "commands/command_surface.hpp"
#include "commands/global_hotkeys.hpp"

namespace deziv {

// set_hotkey: replaces the global hotkey with the accelerator text. The old
// one is released first, so after a failure no hotkey is active. Every
// outcome is sent to `events` as "voice://hotkey", {"accelerator": the text,
// "keys": as people write it ("Ctrl+Shift+D"), "error": the refusal or
// null}, and kept for hotkey_status, which answers the same record (all
// three null before the first set_hotkey): the dashboard asks for the
// stored hotkey at start-up, and the status widget, which may load later,
// must still learn that the desktop refused it.
void add_hotkey_commands(CommandSurface& surface, std::shared_ptr<GlobalHotkeys> hotkeys,
                         std::shared_ptr<EventSink> events);

// The start-up hotkey, F4; a failure leaves the program without a hotkey until
// the user sets one.
void register_default_hotkey(GlobalHotkeys& hotkeys);

}  // namespace deziv
