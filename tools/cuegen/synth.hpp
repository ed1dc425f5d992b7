#pragma once

// Small additive synthesiser for the cue sounds: tones made of harmonic
// partials under an amplitude envelope, mixed into a mono buffer of exact
// length, then scaled so the loudest sample hits an exact peak level.

#include <cstdint>
#include <functional>
#include <vector>

namespace deziv::cuegen {

// One partial of a tone: a multiple of the fundamental and its level relative
// to the fundamental (linear, 1.0 = as loud as the fundamental).
struct Partial {
  double ratio;
  double gain;
};

// Gain of a tone as a function of seconds since its onset.
using Envelope = std::function<double(double)>;

struct Tone {
  double onset_s;
  double end_s;  // the tone contributes nothing at or after this instant
  double frequency_hz;
  std::vector<Partial> partials;
  Envelope envelope;
};

// Level in decibels relative to the fundamental, as a linear gain.
double db(double decibels);

// 0 at x = 0 rising to 1 at x = width along half a cosine period; 1 beyond.
// Edges shaped like this have no slope discontinuity, so they do not click.
double raised_cosine_rise(double x, double width);

class MonoMix {
 public:
  MonoMix(std::uint32_t sample_rate, std::uint32_t frames);

  void add(const Tone& tone);

  // Multiplies every sample at time t by gain(t); used for tails and for the
  // closing window that makes the last stretch exactly silent.
  void shape(const std::function<double(double)>& gain);

  // Scales the mix so that its largest magnitude becomes exactly
  // round(peak * 32768) after rounding to 16 bits.
  std::vector<std::int16_t> normalised_pcm(double peak) const;

  std::uint32_t sample_rate() const { return rate_; }
  double peak() const;

 private:
  std::uint32_t rate_;
  std::vector<double> samples_;
};

}  // namespace deziv::cuegen
