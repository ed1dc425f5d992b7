#include "cue_recipes.hpp"

#include <cmath>
#include <utility>

#include "synth.hpp"

namespace deziv::cuegen {
namespace {

constexpr double kC5 = 523.25;
constexpr double kE5 = 659.26;
constexpr double kG5 = 783.99;
constexpr double kC6 = 1046.5;
constexpr double kA4 = 440.0;

double ms(double milliseconds) {
  return milliseconds / 1000.0;
}

// A struck note: a quick raised-cosine attack (no click), then an exponential
// decay that never quite reaches zero; the tail is cut later by shaping.
Envelope struck(double attack_s, double decay_s) {
  return [=](double t) { return raised_cosine_rise(t, attack_s) * std::exp(-t / decay_s); };
}

// A held note with soft raised-cosine edges at both ends.
Envelope held(double length_s, double fade_in_s, double fade_out_s) {
  return [=](double t) {
    return raised_cosine_rise(t, fade_in_s) * raised_cosine_rise(length_s - t, fade_out_s);
  };
}

// Makes everything from `silent_s` on exactly zero, easing in over the
// `width_s` before it so the cut is inaudible.
std::function<double(double)> closing_window(double silent_s, double width_s) {
  return [=](double t) { return raised_cosine_rise(silent_s - t, width_s); };
}

// From `start_s` on, an exponential fade with time constant `decay_s`, then
// the closing window.
std::function<double(double)> tail(double start_s, double decay_s, double silent_s,
                                   double width_s) {
  const auto close = closing_window(silent_s, width_s);
  return [=](double t) {
    const double fade = t < start_s ? 1.0 : std::exp(-(t - start_s) / decay_s);
    return fade * close(t);
  };
}

std::vector<std::int16_t> duplicate_to_stereo(const std::vector<std::int16_t>& mono) {
  std::vector<std::int16_t> stereo;
  stereo.reserve(mono.size() * 2);
  for (std::int16_t s : mono) {
    stereo.push_back(s);
    stereo.push_back(s);
  }
  return stereo;
}

// Glass: bright struck notes, fundamental plus 2nd and 3rd harmonics
// 16 dB and 23 dB down, each ringing with a ~60-100 ms time constant.
CueAsset glass(std::string name, std::uint32_t frames, const double (&notes)[3], double fade_from_s,
               double silent_s) {
  MonoMix mix(44100, frames);
  const std::vector<Partial> partials{{1.0, 1.0}, {2.0, db(-16)}, {3.0, db(-23)}};
  const double onsets[3] = {ms(0), ms(95), ms(185)};
  const double decays[3] = {ms(95), ms(85), ms(80)};
  for (int i = 0; i < 3; ++i) {
    mix.add({onsets[i], 1.0, notes[i], partials, struck(ms(2), decays[i])});
  }
  mix.shape(tail(fade_from_s, ms(20), silent_s, ms(15)));
  return {std::move(name), 2, 44100, duplicate_to_stereo(mix.normalised_pcm(0.30))};
}

// Click: a short percussive burst with partials at 1x, 2x and ~3.7x its base
// frequency, decaying with a ~13 ms time constant and closed well before the
// file ends.
CueAsset click(std::string name, double base_hz, double third_hz, double silent_s) {
  MonoMix mix(44100, 3969);
  const std::vector<Partial> partials{{1.0, 1.0}, {2.0, 0.45}, {third_hz / base_hz, 0.25}};
  mix.add({0.0, 1.0, base_hz, partials, struck(ms(1.5), ms(13))});
  mix.shape(closing_window(silent_s, ms(15)));
  return {std::move(name), 1, 44100, mix.normalised_pcm(0.30)};
}

struct HeldNote {
  double from_s;
  double to_s;
  double frequency_hz;
  double level;
};

// Standard: two nearly pure steady tones (2nd harmonic 30 dB down), 6 ms
// fade-in and 20 ms fade-out each.
CueAsset standard(std::string name, std::uint32_t frames, const HeldNote (&notes)[2]) {
  MonoMix mix(48000, frames);
  const std::vector<Partial> partials{{1.0, 1.0}, {2.0, db(-30)}};
  for (const HeldNote& note : notes) {
    const double length = note.to_s - note.from_s;
    const Envelope shape = held(length, ms(6), ms(20));
    mix.add({note.from_s, note.to_s, note.frequency_hz, partials,
             [=](double t) { return note.level * shape(t); }});
  }
  return {std::move(name), 1, 48000, mix.normalised_pcm(0.15)};
}

// Chime: a soft arpeggio (2nd harmonic 17 dB down); each note is a little
// louder than the one before, so the previous note rings on 8-10 dB below it.
CueAsset chime(std::string name, std::uint32_t frames, const double (&notes)[3], double fade_from_s,
               double silent_s, double peak) {
  MonoMix mix(48000, frames);
  const std::vector<Partial> partials{{1.0, 1.0}, {2.0, db(-17)}};
  const double levels[3] = {0.72, 0.85, 1.0};
  for (int i = 0; i < 3; ++i) {
    const Envelope shape = struck(ms(3), ms(62));
    const double level = levels[i];
    mix.add({ms(50) * i, 1.0, notes[i], partials, [=](double t) { return level * shape(t); }});
  }
  mix.shape(tail(fade_from_s, ms(40), silent_s, ms(12)));
  return {std::move(name), 1, 48000, mix.normalised_pcm(peak)};
}

// Orbit: a rounded steady tone, then a second tone that opens with an accent
// and settles within ~25 ms before a 20 ms fade-out. Sines with the 2nd
// harmonic 27 dB down.
CueAsset orbit(std::string name, std::uint32_t frames, double first_hz, double second_hz,
               double switch_s, double end_s) {
  MonoMix mix(48000, frames);
  const std::vector<Partial> partials{{1.0, 1.0}, {2.0, db(-27)}};
  const Envelope first = held(switch_s, ms(4), ms(5));
  mix.add({0.0, switch_s, first_hz, partials, [=](double t) { return 0.11 * first(t); }});
  const Envelope edges = held(end_s - switch_s, ms(2), ms(20));
  mix.add({switch_s, end_s, second_hz, partials,
           [=](double t) { return (0.13 + 0.11 * std::exp(-t / ms(7))) * edges(t); }});
  return {std::move(name), 1, 48000, mix.normalised_pcm(0.23)};
}

}  // namespace

std::vector<CueAsset> synthesise_cue_assets() {
  std::vector<CueAsset> assets;
  assets.push_back(glass("glass-start.wav", 18963, {kC5, kE5, kG5}, ms(315), ms(400)));
  assets.push_back(glass("glass-stop.wav", 19845, {kG5, kE5, kC5}, ms(345), ms(425)));
  assets.push_back(click("click-start.wav", 210, 775, ms(45)));
  assets.push_back(click("click-stop.wav", 150, 630, ms(48)));
  assets.push_back(standard("standard-start.wav", 10080,
                            {{ms(3), ms(75), kG5, 0.12}, {ms(85), ms(200), kC6, 0.14}}));
  assets.push_back(standard("standard-stop.wav", 9360,
                            {{ms(3), ms(74), kC6, 0.12}, {ms(82), ms(185), kG5, 0.14}}));
  assets.push_back(chime("chime-start.wav", 14880, {kC5, kE5, kG5}, ms(190), ms(295), 0.35));
  assets.push_back(chime("chime-stop.wav", 13920, {kG5, kE5, kC5}, ms(175), ms(277), 0.34));
  assets.push_back(orbit("orbit-start.wav", 12480, kA4, kE5, ms(80), ms(250)));
  assets.push_back(orbit("orbit-stop.wav", 11760, kE5, kA4, ms(75), ms(235)));
  return assets;
}

}  // namespace deziv::cuegen
