#pragma once

#include <functional>
#include <memory>

#include "commands/command_surface.hpp"
#include "playback/cue_request.hpp"
#include "settings/config.hpp"

namespace deziv {

// What the cue commands work with: the cue worker's queue, whether the
// `ducking` setting can have any effect here (only through a sound server),
// and the live settings whose cue choices a preview plays.
struct CueCommandParts {
  std::shared_ptr<CueSender> cues;
  bool other_audio_treated = false;
  std::function<Config()> settings;
};

// `test_cue` (plays the preview of the current cue settings, on a worker) and
// `ducking_available` (whether the `ducking` setting can have any effect
// here).
void add_cue_commands(CommandSurface& surface, CueCommandParts parts);

}  // namespace deziv
