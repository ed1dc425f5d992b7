#pragma once

#include <alsa/asoundlib.h>

#include <memory>
#include <string>

#include "base/result.hpp"

namespace deziv {

struct AlsaPcmCloser {
  void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using AlsaPcm = std::unique_ptr<snd_pcm_t, AlsaPcmCloser>;

struct AlsaHwParamsFree {
  void operator()(snd_pcm_hw_params_t* p) const { snd_pcm_hw_params_free(p); }
};
using AlsaHwParams = std::unique_ptr<snd_pcm_hw_params_t, AlsaHwParamsFree>;

struct AlsaSwParamsFree {
  void operator()(snd_pcm_sw_params_t* p) const { snd_pcm_sw_params_free(p); }
};
using AlsaSwParams = std::unique_ptr<snd_pcm_sw_params_t, AlsaSwParamsFree>;

// "{what} \"{device}\": {ALSA's description of err}" for error messages.
inline std::string alsa_error(const std::string& what, const std::string& device, int err) {
  return what + " \"" + device + "\": " + snd_strerror(err);
}

// "audio output" or "audio input", for messages about a device of that
// direction.
inline std::string alsa_device_noun(snd_pcm_stream_t direction) {
  return direction == SND_PCM_STREAM_CAPTURE ? "audio input" : "audio output";
}

// Opens a device without blocking: a device held by another program fails at
// once instead of hanging the caller.
Result<AlsaPcm> open_alsa_pcm(const std::string& device, snd_pcm_stream_t direction);

}  // namespace deziv
