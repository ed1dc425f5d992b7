// The rules that keep silence from becoming text: the loudness of a phrase's
// loudest 30 ms against the silence floor, and the recogniser's silence
// phrases.

#include "audio/speech_presence.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace deziv {
namespace {

constexpr std::uint32_t k16k = 16000;

TEST(LoudestWindow, IsTheRmsOfTheLoudestThirtyMilliseconds) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    float rms;
  };
  // The start at 7000 is no multiple of 480, so windows laid end to end would split the burst. One
  // sample off the exact place already gives about 0.4995, far outside the tolerance.
  std::vector<float> burst(k16k, 0.0f);  // 30 ms (480 samples) at 0.5 in 1 s
  std::fill_n(burst.begin() + 7000, 480, 0.5f);
  // Only 160 of the window's 480 samples are loud, so the mean square is 0.09 / 3 = 0.03 and its
  // root about 0.173, which is 0.3 / √3.
  std::vector<float> short_burst(k16k, 0.0f);  // 10 ms at 0.3: a third of a window
  std::fill_n(short_burst.begin() + 100, 160, 0.3f);
  // The loudest window is the last full one, so a search that stops short of the end would miss
  // it. The negative samples show that loudness has no sign.
  std::vector<float> at_the_end(k16k, 0.01f);
  std::fill_n(at_the_end.end() - 480, 480, -0.2f);
  for (const Case& c : {
           Case{"no samples", {}, 0.0f},
           Case{"silence", std::vector<float>(k16k, 0.0f), 0.0f},
           Case{"constant", std::vector<float>(k16k, 0.25f), 0.25f},
           Case{"a burst in silence", burst, 0.5f},
           Case{"a short burst", short_burst, 0.3f / std::sqrt(3.0f)},
           Case{"loudest at the very end", at_the_end, 0.2f},
           Case{"shorter than a window", std::vector<float>(100, -0.1f), 0.1f},
       }) {
    // The phrase shorter than a window is averaged over its own 100 samples and gives 0.1; divided
    // by a full 480 it would come to about 0.046.
    EXPECT_NEAR(loudest_window_rms(c.samples, k16k), c.rms, 1e-5f) << c.name;
  }
}

TEST(SilenceFloor, LiesNearMinusFiftyDbfsAndBelowEveryVoiceThreshold) {
  EXPECT_NEAR(20.0f * std::log10(kSilenceFloor), -50.0f, 0.01f);
  // The RMS of a constant signal is its own level, so these two lie one percent either side of the
  // floor, which at -50 dBFS is about 0.00316.
  std::vector<float> just_below(k16k, kSilenceFloor * 0.99f);
  std::vector<float> just_above(k16k, kSilenceFloor * 1.01f);
  EXPECT_TRUE(below_silence_floor(just_below, k16k));
  EXPECT_FALSE(below_silence_floor(just_above, k16k));
}

// Both conditions must hold: the answer equals a known phrase exactly, and less than 0.3 seconds
// was voiced. The limit itself counts as speech, so 0.29 is silence and 0.3 is not.
TEST(SilencePhrases, OnlyAKnownPhraseWithLittleVoicedAudioIsSilence) {
  struct Case {
    const char* answer;
    float voiced_seconds;
    bool silence;
  };
  for (const Case& c : {
           Case{"Thank you.", 0.1f, true},
           Case{"Thanks for watching!", 0.0f, true},
           Case{"you", 0.29f, true},
           Case{"Thank you.", 0.3f, false},  // clearly spoken
           Case{"Thank you.", 1.2f, false},
           Case{"thank you.", 0.1f, false},  // only the exact phrases
           Case{"Thank you", 0.1f, false},
           Case{"Thank you. See you tomorrow.", 0.1f, false},
           Case{"Hello world.", 0.0f, false},
           Case{"", 0.0f, false},
       }) {
    EXPECT_EQ(is_answer_to_silence(c.answer, c.voiced_seconds), c.silence)
        << '"' << c.answer << "\" with " << c.voiced_seconds << " s voiced";
  }
}

}  // namespace
}  // namespace deziv
