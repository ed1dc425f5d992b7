#pragma once

// The names of the events the core sends to the pages. The pages listen for
// the same texts (ui/), so a name here never changes on its own.

namespace deziv {

// One line for the dashboard's activity list; the payload is the text.
inline constexpr const char* kLogEvent = "voice://log";
// The status snapshot after every change of the dictation state.
inline constexpr const char* kStatusEvent = "voice://status";
// The microphone level, 0 to 1, while dictation is armed.
inline constexpr const char* kLevelEvent = "voice://level";
// The cleaned text of a phrase, before it is delivered.
inline constexpr const char* kTranscriptEvent = "voice://transcript";
// The engine's progress while it starts ("loading", "ready") and when it
// fails or ends by itself ("error").
inline constexpr const char* kEnginePhaseEvent = "voice://engine-phase";
// A model download's progress, and its outcome.
inline constexpr const char* kModelProgressEvent = "voice://model-progress";
inline constexpr const char* kModelReadyEvent = "voice://model-ready";
// The phrases kept after their transcription failed, newest first, each
// {"id", "seconds", "when", "reason"}, whenever the list changes.
inline constexpr const char* kUnsentPhrasesEvent = "voice://unsent-phrases";
// {"inputs": [...], "outputs": [...]}: the device lists, when either changed.
inline constexpr const char* kDevicesEvent = "voice://devices";
// The outcome of the last set_hotkey, {"accelerator", "keys", "error"}: the
// status widget and the tray show a hotkey the desktop refused, whichever
// page asked for it.
inline constexpr const char* kHotkeyEvent = "voice://hotkey";
// Asks the dashboard to show its main view, or with {"place"} the place
// that mends a problem.
inline constexpr const char* kOpenDashboardEvent = "voice://open-dashboard";

}  // namespace deziv
