#pragma once

// Points this test process at the private PulseAudio daemon that
// tests/harness/pulse.sh started (the CTest fixture "pulse"). Call it before
// the first ALSA call: ALSA reads its configuration, with the private HOME's
// .asoundrc, only once.

#include <cstdlib>
#include <string>

namespace deziv::testing {

// The error text, or "" once the environment is set.
inline std::string use_pulse_harness() {
  const char* dir = std::getenv("DEZIV_PULSE_DIR");
  if (dir == nullptr || *dir == '\0') {
    return "DEZIV_PULSE_DIR is not set: run this test through CTest (fixture \"pulse\") or "
           "after tests/harness/pulse.sh start DIR";
  }
  const std::string root = dir;
  setenv("HOME", (root + "/home").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
  setenv("PULSE_RUNTIME_PATH", (root + "/runtime").c_str(), 1);
  setenv("PULSE_STATE_PATH", (root + "/state").c_str(), 1);
  setenv("PULSE_SERVER", ("unix:" + root + "/runtime/native").c_str(), 1);
  return "";
}

}  // namespace deziv::testing
