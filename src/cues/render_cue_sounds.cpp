#include "cues/render_cue_sounds.hpp"

#include <algorithm>
#include <numeric>

#include "cues/cue_wav.hpp"

namespace deziv {
namespace {

// A source rate converted to the target rate, both divided by their greatest
// common divisor so the interpolation phase stays exact however long the
// sound is: output frame k sits `step` / `span` source frames after frame
// k - 1.
struct RateRatio {
  std::uint64_t step;  // Rs'
  std::uint64_t span;  // Rt'

  RateRatio(std::uint32_t source_rate, std::uint32_t target_rate) {
    const std::uint64_t divisor = std::gcd(source_rate, target_rate);
    step = source_rate / divisor;
    span = target_rate / divisor;
  }

  // Frames are produced for every position that falls inside the source, so
  // the playing time matches the source's to within one frame.
  std::uint64_t output_frames(std::uint64_t source_frames) const {
    return (source_frames * span + step - 1) / step;
  }
};

// Output channel j takes source channel j; a mono source also feeds channel
// 1 so it sounds on both sides of a stereo pair; everything else is silent.
template <typename SourceSample>
void write_frame(float* out, std::size_t channels, std::size_t source_channels, float gain,
                 SourceSample source) {
  for (std::size_t j = 0; j < channels; ++j) {
    std::int16_t s = 0;
    if (j < source_channels) {
      s = source(j);
    } else if (j == 1 && source_channels == 1) {
      s = source(0);
    }
    out[j] = static_cast<float>(s) * 3.0517578125e-5f * gain;
  }
}

// Converts one decoded sound to the target layout and rate, scaled by the
// gain, into `out` (room for output_frames × channels samples).
//
// Rate conversion interpolates linearly between neighbouring source frames
// in integer arithmetic on the 16-bit values, truncating; the last source
// frame has no successor and is held.
void convert(const CueWav& wav, std::uint16_t channels, std::uint32_t rate, float gain,
             float* out) {
  const std::size_t source_channels = wav.channels;
  const std::int16_t* samples = wav.samples.data();
  const std::size_t source_frames = wav.frames();
  if (wav.sample_rate == rate) {
    for (std::size_t f = 0; f < source_frames; ++f, out += channels) {
      const std::int16_t* frame = samples + f * source_channels;
      write_frame(out, channels, source_channels, gain, [&](std::size_t c) { return frame[c]; });
    }
    return;
  }
  const RateRatio ratio(wav.sample_rate, rate);
  const auto span = static_cast<std::int64_t>(ratio.span);
  const std::uint64_t frames = ratio.output_frames(source_frames);
  // cur = floor(k × step / span) and phase = (k × step) mod span, advanced
  // frame by frame.
  std::uint64_t cur = 0;
  std::int64_t phase = 0;
  for (std::uint64_t k = 0; k < frames; ++k, out += channels) {
    const std::int16_t* a = samples + cur * source_channels;
    const std::int16_t* b =
        samples + std::min<std::uint64_t>(cur + 1, source_frames - 1) * source_channels;
    write_frame(out, channels, source_channels, gain, [&](std::size_t c) {
      return static_cast<std::int16_t>(a[c] + (std::int64_t{b[c]} - a[c]) * phase / span);
    });
    phase += static_cast<std::int64_t>(ratio.step);
    while (phase >= span) {
      phase -= span;
      ++cur;
    }
  }
}

}  // namespace

Result<RenderedCue> render_cue_sounds(std::span<const std::span<const std::uint8_t>> sounds,
                                      std::uint16_t channels, std::uint32_t sample_rate,
                                      float volume) {
  if (channels == 0 || sample_rate == 0) {
    return fail("Cannot render cue for an output with no channels or a zero sample rate");
  }
  // Decoding everything first sizes the buffer once: a cue is one
  // allocation, not a series of growing copies.
  std::vector<CueWav> decoded;
  decoded.reserve(sounds.size());
  for (std::span<const std::uint8_t> sound : sounds) {
    auto wav = read_cue_wav(sound);
    if (!wav) return fail("Cannot decode cue: " + wav.error());
    decoded.push_back(std::move(wav).value());
  }

  const std::size_t gap_frames = std::uint64_t{sample_rate} * kCueGapMs / 1000;
  std::size_t total_frames = 0;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    if (i > 0) total_frames += gap_frames;
    total_frames +=
        RateRatio(decoded[i].sample_rate, sample_rate).output_frames(decoded[i].frames());
  }

  const float gain = std::min(1.0f, std::max(0.0f, volume));
  RenderedCue cue{std::vector<float>(total_frames * channels, 0.0f), channels, sample_rate};
  float* out = cue.samples.data();
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    if (i > 0) out += gap_frames * channels;  // already silent
    convert(decoded[i], channels, sample_rate, gain, out);
    out += RateRatio(decoded[i].sample_rate, sample_rate).output_frames(decoded[i].frames()) *
           channels;
  }
  return cue;
}

}  // namespace deziv
