#pragma once

// The status snapshot of dictation, and its emission: "voice://status" to
// both windows and the widget's visibility decided again.

#include "audio/capture_shared.hpp"
#include "commands/app_handle.hpp"
#include "settings/status.hpp"

namespace deziv {

class SpeechEngine;

// `engine` may be null (no engine: not running, no model).
StatusSnapshot dictation_status(const CaptureShared& shared, const SpeechEngine* engine);
void emit_dictation_status(AppHandle& app, const CaptureShared& shared, const SpeechEngine* engine);

}  // namespace deziv
