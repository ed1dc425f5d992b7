/*
 * Maps the audio layer's sample formats to ALSA's constants and to their sizes in bytes.
 */
#include "sound/alsa_sample_format.hpp"

namespace deziv {

snd_pcm_format_t alsa_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
      return SND_PCM_FORMAT_S8;
    case SampleFormat::U8:
      return SND_PCM_FORMAT_U8;
    case SampleFormat::I16:
      return SND_PCM_FORMAT_S16;
    case SampleFormat::U16:
      return SND_PCM_FORMAT_U16;
    case SampleFormat::I32:
      return SND_PCM_FORMAT_S32;
    case SampleFormat::U32:
      return SND_PCM_FORMAT_U32;
    case SampleFormat::F32:
      return SND_PCM_FORMAT_FLOAT;
    case SampleFormat::F64:
      return SND_PCM_FORMAT_FLOAT64;
  }
  // Reached only by a value outside the enumerators above; without a default label a compiler can
  // warn when a new one is not handled.
  return SND_PCM_FORMAT_UNKNOWN;
}

// AlsaPcmThread multiplies this by the channel count: stereo F32 takes 2 * 4 = 8 bytes a frame.
std::size_t sample_format_bytes(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
    case SampleFormat::U8:
      return 1;
    case SampleFormat::I16:
    case SampleFormat::U16:
      return 2;
    case SampleFormat::I32:
    case SampleFormat::U32:
    case SampleFormat::F32:
      return 4;
    case SampleFormat::F64:
      return 8;
  }
  return 0;
}

}  // namespace deziv
