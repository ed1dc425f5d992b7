/*
 * Checks the built-in cue sounds as raw bytes and as decoded samples. A table of expected
 * properties drives the header and loudness tests, while the pitch test measures the energy of
 * single frequencies in time windows. The header is read here with separate little-endian helpers,
 * so that test does not depend on read_cue_wav, which the sample-based tests use.
 */
#include "cues/cue_assets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "cues/cue_wav.hpp"

namespace deziv {
namespace {

// What one sound must look like; frames counts one sample per channel as a single frame, and peak
// is a fraction of full scale.
struct ExpectedAsset {
  const char* name;
  CueAssetBytes bytes;
  std::uint16_t channels;
  std::uint32_t rate;
  std::uint32_t frames;
  std::uint32_t file_bytes;
  double peak;
};

// The numbers must agree with each other: glass start has 18963 frames of 2 channels at 2 bytes,
// 75852 bytes, plus a 44-byte header, which gives 75896.
std::vector<ExpectedAsset> asset_table() {
  return {
      {"glass start", cue_start_sound(CueSound::Glass), 2, 44100, 18963, 75896, 0.30},
      {"glass stop", cue_stop_sound(CueSound::Glass), 2, 44100, 19845, 79424, 0.30},
      {"click start", cue_start_sound(CueSound::Click), 1, 44100, 3969, 7982, 0.30},
      {"click stop", cue_stop_sound(CueSound::Click), 1, 44100, 3969, 7982, 0.30},
      {"standard start", cue_start_sound(CueSound::Standard), 1, 48000, 10080, 20204, 0.15},
      {"standard stop", cue_stop_sound(CueSound::Standard), 1, 48000, 9360, 18764, 0.15},
      {"chime start", cue_start_sound(CueSound::Chime), 1, 48000, 14880, 29804, 0.35},
      {"chime stop", cue_stop_sound(CueSound::Chime), 1, 48000, 13920, 27884, 0.34},
      {"orbit start", cue_start_sound(CueSound::Orbit), 1, 48000, 12480, 25004, 0.23},
      {"orbit stop", cue_stop_sound(CueSound::Orbit), 1, 48000, 11760, 23564, 0.23},
  };
}

// The top byte is widened to unsigned before its shift, since a value of 128 or more would
// otherwise reach the sign bit of an int. Nothing here checks bounds; the caller compares the size
// first.
std::uint32_t u32(CueAssetBytes b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::uint16_t u16(CueAssetBytes b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::string tag(CueAssetBytes b, std::size_t at) {
  return {reinterpret_cast<const char*>(b.data() + at), 4};
}

TEST(CueAssets, EveryAssetHasTheCanonicalLayout) {
  for (const ExpectedAsset& a : asset_table()) {
    SCOPED_TRACE(a.name);
    const CueAssetBytes b = a.bytes;
    const std::uint32_t data_bytes = a.frames * a.channels * 2;
    // Must stop the test on a mismatch, because the reads below use fixed offsets.
    ASSERT_EQ(b.size(), a.file_bytes);
    EXPECT_EQ(tag(b, 0), "RIFF");
    // The RIFF size leaves out its own tag and size field, 8 bytes together.
    EXPECT_EQ(u32(b, 4), a.file_bytes - 8);
    EXPECT_EQ(tag(b, 8), "WAVE");
    EXPECT_EQ(tag(b, 12), "fmt ");
    EXPECT_EQ(u32(b, 16), 16u);
    EXPECT_EQ(u16(b, 20), 1);
    EXPECT_EQ(u16(b, 22), a.channels);
    EXPECT_EQ(u32(b, 24), a.rate);
    // Bytes per second: 44100 Hz stereo gives 44100 * 2 * 2 = 176400.
    EXPECT_EQ(u32(b, 28), a.rate * a.channels * 2);
    EXPECT_EQ(u16(b, 32), a.channels * 2);
    EXPECT_EQ(u16(b, 34), 16);
    EXPECT_EQ(tag(b, 36), "data");
    EXPECT_EQ(u32(b, 40), data_bytes);
    // The samples follow the 44-byte header directly and nothing comes after them.
    EXPECT_EQ(44 + data_bytes, a.file_bytes);
  }
}

TEST(CueAssets, PeaksAndEdgesAreSoft) {
  for (const ExpectedAsset& a : asset_table()) {
    SCOPED_TRACE(a.name);
    auto wav = read_cue_wav(a.bytes);
    ASSERT_TRUE(wav.ok()) << wav.error();
    const auto& s = wav.value().samples;
    ASSERT_EQ(wav.value().frames(), a.frames);

    int peak = 0;
    // Widening to int keeps the absolute value of -32768 representable.
    for (std::int16_t x : s) peak = std::max(peak, std::abs(int{x}));
    // The peak must match exactly: 0.30 * 32768 = 9830.4, so the loudest sample is 9830.
    EXPECT_EQ(peak, std::lround(a.peak * 32768));

    // Starts from silence without a step, and is heard within a few ms.
    EXPECT_EQ(s.front(), 0);
    // Finds the first sample above a tenth of the peak. Dividing by the channel count below turns
    // its index into a frame, which must come before frame 288 at 48000 Hz.
    const std::size_t first_heard =
        std::find_if(s.begin(), s.end(), [&](std::int16_t x) { return std::abs(x) > peak / 10; }) -
        s.begin();
    EXPECT_LT(first_heard / a.channels, a.rate * 6 / 1000);

    // Ends in a stretch of silence: the last 5 ms stay below -60 dB.
    const std::size_t tail = a.rate * 5 / 1000 * a.channels;
    for (std::size_t i = s.size() - tail; i < s.size(); ++i) {
      ASSERT_LE(std::abs(s[i]), 33) << "sample " << i;
    }
  }
}

TEST(CueAssets, GlassChannelsAreIdentical) {
  for (CueAssetBytes bytes : {cue_start_sound(CueSound::Glass), cue_stop_sound(CueSound::Glass)}) {
    const auto s = read_cue_wav(bytes).value().samples;
    // Samples are interleaved, so i is the left and i + 1 the right sample of one frame.
    for (std::size_t i = 0; i < s.size(); i += 2) ASSERT_EQ(s[i], s[i + 1]) << i;
  }
}

// Energy of one frequency over a stretch of the left channel (one DFT bin).
double power_at(const CueWav& wav, double from_ms, double to_ms, double hz) {
  // Times become frame indices, rounded down, and the end is excluded: 5 ms at 44100 Hz is frame
  // 220. The window must lie inside the sound, as no bound is checked.
  const auto from = static_cast<std::size_t>(from_ms * wav.sample_rate / 1000);
  const auto to = static_cast<std::size_t>(to_ms * wav.sample_rate / 1000);
  std::complex<double> sum;
  for (std::size_t i = from; i < to; ++i) {
    // The phase counts from the start of the sound, not of the window; this only rotates the sum
    // and leaves its magnitude unchanged.
    const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / wav.sample_rate;
    sum += static_cast<double>(wav.samples[i * wav.channels]) * std::polar(1.0, -phase);
  }
  // This is the squared magnitude, so the factor of 4 used below means twice the amplitude, about
  // 6 dB.
  return std::norm(sum);
}

TEST(CueAssets, NotesSoundAtTheirPitchesInOrder) {
  struct Window {
    // The windows leave gaps around the note changes, so one note's energy is not measured across
    // the next one's start.
    double from_ms, to_ms, main_hz;
  };
  struct Case {
    const char* name;
    CueAssetBytes bytes;
    std::vector<Window> windows;
    std::vector<double> rivals;  // every other pitch that must sound weaker
  };
  const Case cases[] = {
      {"glass start",
       cue_start_sound(CueSound::Glass),
       {{5, 90, 523}, {100, 180, 659}, {190, 300, 784}},
       {523, 659, 784, 1047}},
      {"glass stop",
       cue_stop_sound(CueSound::Glass),
       {{5, 90, 784}, {100, 180, 659}, {190, 300, 523}},
       {523, 659, 784, 1047}},
      {"click start", cue_start_sound(CueSound::Click), {{0, 40, 210}}, {150, 420, 775}},
      {"click stop", cue_stop_sound(CueSound::Click), {{0, 40, 150}}, {210, 300, 630}},
      {"standard start",
       cue_start_sound(CueSound::Standard),
       {{10, 70, 784}, {95, 190, 1047}},
       {784, 1047, 1568}},
      {"standard stop",
       cue_stop_sound(CueSound::Standard),
       {{10, 68, 1047}, {90, 175, 784}},
       {784, 1047, 2094}},
      {"chime start",
       cue_start_sound(CueSound::Chime),
       {{5, 48, 523}, {55, 98, 659}, {105, 200, 784}},
       {523, 659, 784, 1047}},
      {"chime stop",
       cue_stop_sound(CueSound::Chime),
       {{5, 48, 784}, {55, 98, 659}, {105, 200, 523}},
       {523, 659, 784, 1568}},
      {"orbit start",
       cue_start_sound(CueSound::Orbit),
       {{5, 75, 440}, {90, 240, 659}},
       {440, 659, 880}},
      {"orbit stop",
       cue_stop_sound(CueSound::Orbit),
       {{5, 70, 659}, {85, 225, 440}},
       {440, 659, 1318}},
  };
  for (const Case& c : cases) {
    const CueWav wav = read_cue_wav(c.bytes).value();
    for (const Window& w : c.windows) {
      const double main = power_at(wav, w.from_ms, w.to_ms, w.main_hz);
      for (double rival : c.rivals) {
        // A rivals list may hold the window's own pitch, because one list serves all windows of a
        // sound. Exact comparison works as both sides come from the same literals.
        if (rival == w.main_hz) continue;
        // At least 6 dB above any other pitch of the sound.
        EXPECT_GT(main, 4 * power_at(wav, w.from_ms, w.to_ms, rival))
            << c.name << " at " << w.from_ms << " ms: " << w.main_hz << " Hz vs " << rival;
      }
    }
  }
}

TEST(CueAssets, PreviewIsStartThenStopOfTheSameStyle) {
  // The styles are listed by hand, so a new one has to be added here and to the tables above.
  for (CueSound style :
       {CueSound::Glass, CueSound::Click, CueSound::Standard, CueSound::Chime, CueSound::Orbit}) {
    const auto preview = cue_preview_sounds(style);
    // Comparing addresses shows that the preview refers to the same stored sound rather than to a
    // copy.
    EXPECT_EQ(preview[0].data(), cue_start_sound(style).data());
    EXPECT_EQ(preview[1].data(), cue_stop_sound(style).data());
    EXPECT_NE(preview[0].data(), preview[1].data());
  }
}

}  // namespace
}  // namespace deziv
