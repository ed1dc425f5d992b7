/*
 * Builds a sound as a sum of sine partials in a buffer of doubles and rounds to 16 bits only at
 * the end. Tones add up in the buffer, and shaping multiplies whatever is there so far, so a tone
 * added after a shape call escapes that gain. The final conversion reads the buffer without
 * changing it.
 */
#include "synth.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace deziv::cuegen {

double db(double decibels) {
  return std::pow(10.0, decibels / 20.0);
}

double raised_cosine_rise(double x, double width) {
  if (x <= 0.0) return 0.0;
  if (x >= width) return 1.0;
  return 0.5 - 0.5 * std::cos(std::numbers::pi * x / width);
}

MonoMix::MonoMix(std::uint32_t sample_rate, std::uint32_t frames)
    : rate_(sample_rate), samples_(frames, 0.0) {}

void MonoMix::add(const Tone& tone) {
  // Starts at the first sample at or after the onset: 0.0001 s at 48000 Hz is 4.8, so sample 5.
  const auto first = static_cast<std::size_t>(std::ceil(tone.onset_s * rate_));
  for (std::size_t i = first; i < samples_.size(); ++i) {
    const double t = static_cast<double>(i) / rate_;
    if (t >= tone.end_s) break;
    const double since_onset = t - tone.onset_s;
    double value = 0.0;
    for (const Partial& partial : tone.partials) {
      value += partial.gain *
               std::sin(2.0 * std::numbers::pi * tone.frequency_hz * partial.ratio * since_onset);
    }
    samples_[i] += value * tone.envelope(since_onset);
  }
}

void MonoMix::shape(const std::function<double(double)>& gain) {
  for (std::size_t i = 0; i < samples_.size(); ++i) {
    samples_[i] *= gain(static_cast<double>(i) / rate_);
  }
}

double MonoMix::peak() const {
  double peak = 0.0;
  for (double s : samples_) peak = std::max(peak, std::abs(s));
  return peak;
}

std::vector<std::int16_t> MonoMix::normalised_pcm(double level) const {
  // A level of 0.5 gives a target of 16384; if the mix peaks at 2.0, the scale is 8192.
  const double target = std::round(level * 32768.0);
  const double scale = target / peak();
  std::vector<std::int16_t> pcm(samples_.size());
  // |s * scale| <= target for every sample, so rounding never overshoots the
  // peak and the loudest sample lands on it exactly.
  std::transform(samples_.begin(), samples_.end(), pcm.begin(),
                 [&](double s) { return static_cast<std::int16_t>(std::lround(s * scale)); });
  return pcm;
}

}  // namespace deziv::cuegen
