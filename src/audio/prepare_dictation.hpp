#pragma once

// Switching dictation on (start_listening and the hotkey): the engine, then
// the microphone.

#include "base/result.hpp"

namespace deziv {

class Capture;
class Engine;

// Checks that the engine executable is there, picks the selected model, or the
// first downloaded one when the selected model is not on disk (and makes that
// the selected model), and starts the engine with it. Blocks until the engine
// answers or the start fails.
Result<void> prepare_dictation(Engine& engine, Capture& capture);

// Switches dictation on, as the dashboard's power button and the hotkey in
// continuous mode do: prepare_dictation, then the microphone. The error is
// the first step's text.
Result<void> start_dictation(Engine& engine, Capture& capture);

}  // namespace deziv
