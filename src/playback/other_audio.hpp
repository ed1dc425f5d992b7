#pragma once

// What happens to other applications' audio while dictation is active: the
// `ducking` setting put into effect. Only the sound server backend can do
// anything about it; without one there is no OtherAudio at all.

#include "base/result.hpp"
#include "settings/config.hpp"

namespace deziv {

class OtherAudio {
 public:
  virtual ~OtherAudio() = default;

  // Puts `mode` into effect: Mute or Duck while dictation is active, Off
  // when it is not (which gives back what Mute or Duck took). Switching
  // between Mute and Duck gives back first.
  virtual Result<void> treat(Ducking mode) = 0;
};

}  // namespace deziv
