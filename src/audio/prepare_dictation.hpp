#pragma once

// Switching dictation on (start_listening and the hotkey): the engine, then
// the microphone.

#include <memory>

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

// From now on a server that ends by itself reports the engine stopped at
// once and switches dictation off, so that the next start_listening or
// continuous-mode press starts a new server. The engine holds the capture
// object weakly.
void stop_dictation_when_engine_ends(Engine& engine, const std::shared_ptr<Capture>& capture);

}  // namespace deziv
