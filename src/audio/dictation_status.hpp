#pragma once

// The status snapshot of dictation, and its emission: "voice://status" to
// both windows and the widget's visibility decided again.

#include "audio/capture_shared.hpp"
#include "commands/app_handle.hpp"
#include "settings/status.hpp"

namespace deziv {

class RemoteEngine;
class SpeechEngine;

// `engine` may be null (no engine: not running, no model). With the remote
// engine chosen in the settings, the engine runs while the remote server
// (none: never) answered the last request, and no model is loaded here.
StatusSnapshot dictation_status(const CaptureShared& shared, const SpeechEngine* engine,
                                const RemoteEngine* remote = nullptr);
void emit_dictation_status(AppHandle& app, const CaptureShared& shared, const SpeechEngine* engine,
                           const RemoteEngine* remote = nullptr);

}  // namespace deziv
