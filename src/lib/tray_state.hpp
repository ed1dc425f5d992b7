#pragma once

// What the tray shows of the program: the dictation state and the hotkey in
// its title ("Zelvik Deziv — Ready · F4"), which desktops show as the icon's
// tooltip, the recording icon, and which of "Start dictation" and "Stop
// dictation" applies. Followed from the events the pages get, in the words
// the status widget uses. No GTK.

#include <string>
#include <string_view>

#include "base/json.hpp"
#include "settings/status.hpp"

namespace deziv {

struct TrayState {
  StatusSnapshot status;
  // The hotkey as people write it; the program grabs F4 until the dashboard
  // hands it the stored one.
  std::string hotkey_keys = "F4";
  bool hotkey_refused = false;

  bool operator==(const TrayState&) const = default;
};

std::string tray_title(const TrayState& state);

// Takes in the status and hotkey events; returns whether the state changed.
// Other events, and payloads without the expected fields, change nothing.
bool follow_tray_event(TrayState& state, std::string_view event, const Json& payload);

}  // namespace deziv
