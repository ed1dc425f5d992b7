/*
 * Folds status and hotkey events into a comparable TrayState and words that state as the tray's
 * title.
 */
#include "lib/tray_state.hpp"

#include "base/app_paths.hpp"
#include "base/event_names.hpp"

namespace deziv {
namespace {

// The order of the tests is the precedence: a stopped engine reads "Off" whatever the other flags
// say, and busy together with recording reads "Transcribing".
const char* status_word(const StatusSnapshot& status) {
  if (!status.engine_running) return "Off";
  if (status.busy) return "Transcribing";
  if (status.recording) return "Recording";
  return "Ready";
}

// A key that is missing or holds another type reads as false, so a status event replaces all four
// flags rather than merging into the old ones.
bool flag(const Json& payload, const char* key) {
  auto found = payload.find(key);
  return found != payload.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

std::string tray_title(const TrayState& state) {
  std::string title = std::string(kProductName) + " — " + status_word(state.status);
  if (state.hotkey_refused) return title + " · Hotkey taken";
  if (!state.hotkey_keys.empty()) title += " · " + state.hotkey_keys;
  return title;
}

bool follow_tray_event(TrayState& state, std::string_view event, const Json& payload) {
  if (!payload.is_object()) return false;
  TrayState next = state;
  if (event == kStatusEvent) {
    next.status.engine_running = flag(payload, "engineRunning");
    next.status.armed = flag(payload, "armed");
    next.status.recording = flag(payload, "recording");
    next.status.busy = flag(payload, "busy");
  } else if (event == kHotkeyEvent) {
    auto keys = payload.find("keys");
    auto error = payload.find("error");
    // "error" must be present even when there is none: {"keys": "F9", "error": null} is taken in
    // as accepted, while {"keys": "F9"} is ignored.
    if (keys == payload.end() || !keys->is_string() || error == payload.end()) return false;
    next.hotkey_keys = keys->get<std::string>();
    next.hotkey_refused = !error->is_null();
  } else {
    return false;
  }
  if (next == state) return false;
  state = std::move(next);
  return true;
}

}  // namespace deziv
