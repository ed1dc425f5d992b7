#pragma once

// The engine half of switching dictation on (start_listening and the hotkey).

#include "base/result.hpp"

namespace deziv {

class Capture;
class Engine;

// Checks that the engine executable is there, picks the selected model, or the
// first downloaded one when the selected model is not on disk (and makes that
// the selected model), and starts the engine with it. Blocks until the engine
// answers or the start fails.
Result<void> prepare_dictation(Engine& engine, Capture& capture);

}  // namespace deziv
