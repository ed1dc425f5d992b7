/*
 * Opens a PCM and hands it over in an owning pointer, or returns an error naming direction and
 * device.
 */
#include "sound/alsa_pcm.hpp"

namespace deziv {

Result<AlsaPcm> open_alsa_pcm(const std::string& device, snd_pcm_stream_t direction) {
  snd_pcm_t* raw = nullptr;
  if (int err = snd_pcm_open(&raw, device.c_str(), direction, SND_PCM_NONBLOCK); err < 0) {
    return fail(alsa_error("couldn't open " + alsa_device_noun(direction), device, err));
  }
  return AlsaPcm(raw);
}

}  // namespace deziv
