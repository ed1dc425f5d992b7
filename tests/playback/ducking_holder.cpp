// Treats the other applications' audio of the test PulseAudio daemon and
// holds on until it is killed, as a program that crashes while dictating.
//
//   deziv_ducking_holder RECORD mute|duck
//
// Prints "treated" once every stream there was has been muted or lowered.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "playback/pulse_ducking.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s RECORD mute|duck\n", argv[0]);
    return 2;
  }
  auto server = std::make_shared<deziv::PulseServer>("deziv-ducking-holder");
  deziv::PulseDucking ducking(server, std::filesystem::path(argv[1]));
  auto treated = ducking.treat(std::string(argv[2]) == "mute" ? deziv::Ducking::Mute
                                                             : deziv::Ducking::Duck);
  if (!treated) {
    std::fprintf(stderr, "%s\n", treated.error().c_str());
    return 1;
  }
  std::printf("treated\n");
  std::fflush(stdout);
  for (;;) pause();
}
