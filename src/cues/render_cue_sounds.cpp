#include "cues/render_cue_sounds.hpp"

#include <algorithm>
#include <numeric>

#include "cues/cue_wav.hpp"

namespace deziv {
namespace {

// Linear interpolation between neighbouring source frames with integer maths
// on the 16-bit values, stepping through the rates reduced by their greatest
// common divisor so the phase stays exact however long the sound is.
//
// Output frame k sits at source position k * Rs / Rt. Frames are produced for
// every position that falls inside the source, so the playing time matches
// the source's to within one frame; the last source frame has no successor
// and is held.
std::vector<std::int16_t> resample(const CueWav& wav, std::uint32_t target_rate) {
  if (wav.sample_rate == target_rate) return wav.samples;
  const std::uint64_t divisor = std::gcd(wav.sample_rate, target_rate);
  const std::uint64_t step = wav.sample_rate / divisor;  // Rs'
  const std::uint64_t span = target_rate / divisor;      // Rt'
  const std::uint64_t source_frames = wav.frames();
  const std::uint64_t out_frames = (source_frames * span + step - 1) / step;
  const std::size_t channels = wav.channels;

  std::vector<std::int16_t> out(out_frames * channels);
  for (std::uint64_t k = 0; k < out_frames; ++k) {
    const std::uint64_t position = k * step;
    const std::uint64_t cur = position / span;
    const std::uint64_t next = std::min(cur + 1, source_frames - 1);
    const std::int64_t phase = static_cast<std::int64_t>(position % span);
    for (std::size_t c = 0; c < channels; ++c) {
      const std::int64_t a = wav.samples[cur * channels + c];
      const std::int64_t b = wav.samples[next * channels + c];
      out[k * channels + c] =
          static_cast<std::int16_t>(a + (b - a) * phase / static_cast<std::int64_t>(span));
    }
  }
  return out;
}

// Output channel j takes source channel j; a mono source also feeds channel
// 1 so it sounds on both sides of a stereo pair; everything else is silent.
std::int16_t source_for_channel(const std::int16_t* frame, std::size_t source_channels,
                                std::size_t j) {
  if (j < source_channels) return frame[j];
  if (j == 1 && source_channels == 1) return frame[0];
  return 0;
}

}  // namespace

Result<RenderedCue> render_cue_sounds(std::span<const std::span<const std::uint8_t>> sounds,
                                      std::uint16_t channels, std::uint32_t sample_rate,
                                      float volume) {
  if (channels == 0 || sample_rate == 0) {
    return fail("Cannot render cue for an output with no channels or a zero sample rate");
  }
  const float gain = std::min(1.0f, std::max(0.0f, volume));
  const std::size_t gap = std::size_t{channels} * (std::uint64_t{sample_rate} * kCueGapMs / 1000);

  RenderedCue cue{{}, channels, sample_rate};
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    if (i > 0) cue.samples.resize(cue.samples.size() + gap, 0.0f);

    auto wav = read_cue_wav(sounds[i]);
    if (!wav) return fail("Cannot decode cue: " + wav.error());
    const std::vector<std::int16_t> resampled = resample(wav.value(), sample_rate);

    const std::size_t source_channels = wav.value().channels;
    const std::size_t frames = resampled.size() / source_channels;
    cue.samples.reserve(cue.samples.size() + frames * channels);
    for (std::size_t f = 0; f < frames; ++f) {
      const std::int16_t* frame = &resampled[f * source_channels];
      for (std::size_t j = 0; j < channels; ++j) {
        const float s = source_for_channel(frame, source_channels, j);
        cue.samples.push_back(s * 3.0517578125e-5f * gain);
      }
    }
  }
  return cue;
}

}  // namespace deziv
