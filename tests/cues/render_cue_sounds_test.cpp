/*
 * Renders in-memory WAV sounds into one interleaved float buffer and compares the result sample by
 * sample. The renderer decodes each sound, converts its rate and channels to those of the output,
 * applies the volume and puts silence between sounds. Separate tests hold all but one of these
 * steps neutral, for instance by giving source and output the same rate. Exact equality is
 * possible because the inputs are chosen so that the expected floats come out the same.
 */
#include "cues/render_cue_sounds.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "cues/cue_assets.hpp"
#include "cues/cue_wav.hpp"
#include "wav_bytes.hpp"

namespace deziv {
namespace {

using Bytes = std::vector<std::uint8_t>;

Result<RenderedCue> render(const std::vector<Bytes>& sounds, std::uint16_t channels,
                           std::uint32_t rate, float volume = 1.0f) {
  // The spans only borrow the bytes, so sounds must outlive the call.
  std::vector<std::span<const std::uint8_t>> spans(sounds.begin(), sounds.end());
  return render_cue_sounds(spans, channels, rate, volume);
}

std::vector<float> scaled(const std::vector<std::int16_t>& samples, float gain) {
  std::vector<float> out;
  // Full scale is 32768, so -32768 becomes exactly -1.0 and 32767 stays just below 1.0.
  for (std::int16_t s : samples) out.push_back(s / 32768.0f * gain);
  return out;
}

// Samples that are never zero, so any inserted or missing silence shows.
const std::vector<std::int16_t> kMonoA{1000, -2000, 3000, -4000, 32767, -32768};
// A different length and different values from the first sound, so a swap or overlap would show.
const std::vector<std::int16_t> kMonoB{7, 8, 9};

TEST(RenderCueSounds, SameRateKeepsEverySampleScaledByTheGain) {
  // These gains are powers of two, so scaling adds no rounding and the exact comparison holds.
  for (float volume : {1.0f, 0.5f, 0.25f}) {
    auto cue = render({testing::pcm16_wav(1, 48000, kMonoA)}, 1, 48000, volume);
    ASSERT_TRUE(cue.ok()) << cue.error();
    EXPECT_EQ(cue.value().samples, scaled(kMonoA, volume)) << volume;
  }
}

TEST(RenderCueSounds, VolumeIsClampedToTheUnitRange) {
  const Bytes sound = testing::pcm16_wav(1, 48000, kMonoA);
  EXPECT_EQ(render({sound}, 1, 48000, 1.5f).value().samples, scaled(kMonoA, 1.0f));
  const auto negative = render({sound}, 1, 48000, -0.2f).value().samples;
  // A negative sample times zero gives -0.0, which still compares equal to 0.0f.
  EXPECT_TRUE(std::all_of(negative.begin(), negative.end(), [](float s) { return s == 0.0f; }));
}

TEST(RenderCueSounds, TwoSoundsAreSeparatedByExactly350msOfSilence) {
  struct Case {
    std::uint16_t channels;
    std::uint32_t rate;
    // Counted in samples over all channels: 48000 Hz * 0.35 s = 16800 frames, times 2 channels =
    // 33600.
    std::size_t gap;
  };
  // At 1001 Hz the gap would be 350.35 frames; it is cut to 350 whole frames before the 3 channels
  // are counted, so the channels stay aligned.
  for (const Case c : {Case{2, 48000, 33600}, Case{2, 44100, 30870}, Case{1, 8000, 2800},
                       Case{3, 1001, 3 * 350}}) {
    // The source has the output rate, so no resampling changes the lengths.
    const auto a = testing::pcm16_wav(1, c.rate, kMonoA);
    const auto b = testing::pcm16_wav(1, c.rate, kMonoB);
    auto single = render({a}, c.channels, c.rate);
    auto both = render({a, b}, c.channels, c.rate);
    ASSERT_TRUE(both.ok()) << both.error();
    const auto& s = both.value().samples;
    const std::size_t first = kMonoA.size() * c.channels;
    const std::size_t second = kMonoB.size() * c.channels;
    ASSERT_EQ(single.value().samples.size(), first);
    ASSERT_EQ(s.size(), first + c.gap + second) << c.rate;
    EXPECT_TRUE(std::all_of(s.begin() + first, s.begin() + first + c.gap,
                            [](float x) { return x == 0.0f; }));
    // Channel 0 of the frames around the gap and at both ends carries sound.
    EXPECT_EQ(s.front(), kMonoA.front() / 32768.0f);
    // One frame back from the end of the first sound is channel 0 of its last frame.
    EXPECT_EQ(s[first - c.channels], kMonoA.back() / 32768.0f);
    EXPECT_EQ(s[first + c.gap], kMonoB.front() / 32768.0f);
    EXPECT_EQ(s[s.size() - c.channels], kMonoB.back() / 32768.0f);
  }
}

TEST(RenderCueSounds, MapsChannelsToTheOutput) {
  const auto stereo = testing::pcm16_wav(2, 48000, {100, 200, 300, 400});
  const auto mono = testing::pcm16_wav(1, 48000, {500, 600});
  const float k = 1.0f / 32768.0f;
  struct Case {
    const char* what;
    // A reference, so the sounds above must stay alive as long as the cases.
    const Bytes& sound;
    std::uint16_t channels;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"stereo to mono keeps left", stereo, 1, {100 * k, 300 * k}},
      {"stereo to stereo", stereo, 2, {100 * k, 200 * k, 300 * k, 400 * k}},
      {"stereo to four: only the first two carry it",
       stereo,
       4,
       {100 * k, 200 * k, 0, 0, 300 * k, 400 * k, 0, 0}},
      {"mono to stereo on both sides", mono, 2, {500 * k, 500 * k, 600 * k, 600 * k}},
      {"mono to six", mono, 6, {500 * k, 500 * k, 0, 0, 0, 0, 600 * k, 600 * k, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    auto cue = render({c.sound}, c.channels, 48000);
    ASSERT_TRUE(cue.ok()) << c.what;
    EXPECT_EQ(cue.value().samples, c.expected) << c.what;
  }
}

TEST(RenderCueSounds, ResamplesLinearlyInIntegerSteps) {
  const float k = 1.0f / 32768.0f;
  // 2 Hz to 3 Hz: output frames sit at source positions 0, 2/3 and 4/3; the
  // interpolation truncates toward zero (-100 * 2 / 3 = -66) and the last
  // source frame is held.
  auto up = render({testing::pcm16_wav(1, 2, {0, -100})}, 1, 3);
  // Two frames at 2 Hz last one second, which is three frames at 3 Hz.
  ASSERT_TRUE(up.ok());
  EXPECT_EQ(up.value().samples, (std::vector<float>{0, -66 * k, -100 * k}));

  // 4 Hz to 2 Hz, stereo: every second frame, channels kept apart.
  auto down = render({testing::pcm16_wav(2, 4, {1, 2, 3, 4, 5, 6, 7, 8})}, 2, 2);
  ASSERT_TRUE(down.ok());
  // Source frames 0 and 2 are kept: (1, 2) and (5, 6).
  EXPECT_EQ(down.value().samples, (std::vector<float>{1 * k, 2 * k, 5 * k, 6 * k}));

  // 44100 Hz to 48000 Hz steps 147 source frames per 160 output frames: a
  // ramp of 100 per source frame lands on floor(k * 147 * 100 / 160).
  std::vector<std::int16_t> ramp(147 * 2);
  // The highest value is 293 * 100 = 29300, which still fits 16 bits.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(i * 100);
  auto cd = render({testing::pcm16_wav(1, 44100, ramp)}, 1, 48000);
  ASSERT_TRUE(cd.ok());
  // 294 source frames * 160 / 147 = 320.
  ASSERT_EQ(cd.value().frames(), 320u);
  // Stops short of the end, where the last source frame is held and the ramp formula no longer
  // applies.
  for (std::size_t frame = 0; frame < 310; ++frame) {
    // Integer division gives the expected truncation: frame 1 is 14700 / 160 = 91, not 91.875.
    EXPECT_EQ(cd.value().samples[frame], static_cast<float>(frame * 14700 / 160) * k) << frame;
  }
}

TEST(RenderCueSounds, PlayingTimeIsExactToTheFrame) {
  // The standard preview at 48000 Hz stereo: 210 ms + 350 ms + 195 ms.
  const auto preview = cue_preview_sounds(CueSound::Standard);
  auto cue = render_cue_sounds(preview, 2, 48000, 0.7f);
  ASSERT_TRUE(cue.ok()) << cue.error();
  EXPECT_EQ(cue.value().frames(), 10080u + 16800u + 9360u);
  EXPECT_EQ(cue.value().samples.size() % 2, 0u);
  // 36240 frames / 48000 Hz = 0.755 s; the channel count must not enter into it.
  EXPECT_DOUBLE_EQ(cue.value().seconds(), 0.755);

  // Every style's preview, on odd layouts, is a whole number of frames.
  for (CueSound style : {CueSound::Glass, CueSound::Click, CueSound::Chime, CueSound::Orbit}) {
    // Three channels make a lost or extra sample visible as a remainder.
    auto odd = render_cue_sounds(cue_preview_sounds(style), 3, 22050, 1.0f);
    ASSERT_TRUE(odd.ok()) << odd.error();
    EXPECT_EQ(odd.value().samples.size() % 3, 0u);
  }
  // The 44.1 kHz glass preview fits 48 kHz exactly: 430 + 350 + 450 ms.
  auto glass = render_cue_sounds(cue_preview_sounds(CueSound::Glass), 2, 48000, 1.0f);
  // 18963 source frames * 160 / 147 = 20640, with nothing left over.
  EXPECT_EQ(glass.value().frames(), 20640u + 16800u + 21600u);
}

TEST(RenderCueSounds, ADamagedSoundFailsTheWholeCue) {
  const auto good = testing::pcm16_wav(1, 48000, kMonoA);
  const Bytes junk{'R', 'I', 'F', 'X'};
  // The second list begins with a good sound, so a failure further on must also yield an error and
  // not a partial cue.
  for (const auto& sounds : {std::vector<Bytes>{junk}, std::vector<Bytes>{good, junk}}) {
    auto cue = render(sounds, 2, 48000);
    ASSERT_FALSE(cue.ok());
    EXPECT_EQ(cue.error(), "Cannot decode cue: not a RIFF file");
  }
}

}  // namespace
}  // namespace deziv
