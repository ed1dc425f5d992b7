// Phrase cutting fed with synthetic chunks: no threads, no microphone.

#include "audio/phrase_segmenter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "audio/speech_presence.hpp"
#include "support/fake_app_handle.hpp"

namespace deziv {
namespace {

using testing::FakeAppHandle;

constexpr std::uint32_t k48k = 48000;
constexpr std::size_t kTenMs = 480;  // one chunk of 10 ms at 48 kHz

class Segmenter : public ::testing::Test {
 protected:
  Segmenter() { start_arming(); }

  // A fresh segmenter, as for a new arming.
  void start_arming() {
    auto [sender, receiver] = make_channel<TranscriptionJob>();
    jobs_ = std::move(receiver);
    segmenter_ = std::make_unique<PhraseSegmenter>(app_, std::move(sender));
  }

  void push(const std::vector<float>& chunk, bool recording, std::uint32_t rate = k48k) {
    segmenter_->push(chunk, chunk_rms(chunk), settings_, recording, rate);
  }
  void hold(const std::vector<float>& samples);

  std::vector<TranscriptionJob> jobs() {
    std::vector<TranscriptionJob> found;
    while (auto job = jobs_.try_recv()) found.push_back(std::move(*job));
    return found;
  }

  std::vector<std::string> logs() const {
    std::vector<std::string> lines;
    for (const Json& line : app_.payloads("voice://log")) lines.push_back(line.get<std::string>());
    return lines;
  }

  FakeAppHandle app_;
  Config settings_;
  Receiver<TranscriptionJob> jobs_;
  std::unique_ptr<PhraseSegmenter> segmenter_;
};

std::vector<float> constant(float value, std::size_t samples = kTenMs) {
  return std::vector<float>(samples, value);
}

TEST_F(Segmenter, ATapShorterThanAQuarterSecondIsLoggedAsABlipAndDropped) {
  settings_.mode = Mode::PushToTalk;
  for (int i = 0; i < 12; ++i) push(constant(0.2f), true);  // 0.12 s
  push(constant(0.2f), false);
  EXPECT_EQ(logs(), std::vector<std::string>{"Ignored a 0.12s blip (too short)."});
  EXPECT_TRUE(jobs().empty());
}

TEST_F(Segmenter, ATapWithNoChunkLogsNothing) {
  for (Mode mode : {Mode::PushToTalk, Mode::Toggle}) {
    settings_.mode = mode;
    push(constant(0.2f), false);
    push(constant(0.2f), false);
  }
  EXPECT_TRUE(logs().empty());
  EXPECT_TRUE(jobs().empty());
}

TEST_F(Segmenter, HoldingSeventySecondsGivesThreePhrasesInOrderAndLosesNothing) {
  settings_.mode = Mode::Toggle;
  // Every sample tells its place in the recording, so the phrases can be
  // stitched back together and compared.
  const std::size_t total = 70 * k48k;
  std::vector<float> chunk(kTenMs);
  for (std::size_t start = 0; start < total; start += kTenMs) {
    for (std::size_t i = 0; i < kTenMs; ++i) chunk[i] = static_cast<float>((start + i) % 4096);
    push(chunk, true);
  }
  push(constant(0.0f), false);

  auto phrases = jobs();
  ASSERT_EQ(phrases.size(), 3u);
  EXPECT_EQ(logs(), (std::vector<std::string>{"Captured 30.0s — transcribing…",
                                              "Captured 30.0s — transcribing…",
                                              "Captured 10.0s — transcribing…"}));
  EXPECT_GT(phrases[0].samples.size(), 30 * k48k);
  EXPECT_GT(phrases[1].samples.size(), 30 * k48k);
  std::size_t place = 0;
  for (const auto& phrase : phrases) {
    EXPECT_EQ(phrase.sample_rate, k48k);
    for (float sample : phrase.samples) {
      ASSERT_EQ(sample, static_cast<float>(place % 4096)) << "at sample " << place;
      ++place;
    }
  }
  EXPECT_EQ(place, total);
}

TEST(VoiceThreshold, FollowsTheSensitivityHeldToZeroToOne) {
  struct Case {
    float sensitivity;
    float threshold;
  };
  for (Case c : {Case{0.0f, 0.03f}, Case{0.6f, 0.0144f}, Case{1.0f, 0.004f}, Case{1.5f, 0.004f},
                 Case{-0.2f, 0.03f}, Case{NAN, 0.03f}}) {
    EXPECT_NEAR(voice_threshold(c.sensitivity), c.threshold, 1e-6f) << c.sensitivity;
  }
}

TEST_F(Segmenter, ContinuousModeOpensAPhraseOnlyAboveTheVoiceThreshold) {
  struct Case {
    float sensitivity;
    float rms;
    bool speech;
  };
  settings_.mode = Mode::Continuous;
  for (Case c :
       {Case{0.6f, 0.015f, true}, Case{0.6f, 0.014f, false}, Case{1.5f, 0.0042f, true},
        Case{1.5f, 0.0038f, false}, Case{-0.2f, 0.031f, true}, Case{-0.2f, 0.029f, false}}) {
    settings_.vad_sensitivity = c.sensitivity;
    // A constant chunk's RMS is its value; 30 ms of it are loud enough for
    // the silence floor. Silence then closes the phrase.
    for (int i = 0; i < 3; ++i) push(constant(c.rms), false);
    for (int i = 0; i < 80; ++i) push(constant(0.0f), false);
    EXPECT_EQ(jobs().size(), c.speech ? 1u : 0u)
        << "sensitivity " << c.sensitivity << ", RMS " << c.rms;
  }
}

TEST_F(Segmenter, ContinuousPhraseEndsAfterSilenceMsOfQuietSamples) {
  settings_.mode = Mode::Continuous;
  settings_.silence_ms = 700;  // 33600 samples at 48 kHz
  // Before speech: the last 0.3 s become the phrase's lead.
  for (int i = 0; i < 30; ++i) push(constant(0.001f), false);
  push(constant(0.2f), false);
  for (int i = 0; i < 69; ++i) push(constant(0.002f), false);  // 33120 quiet samples
  EXPECT_TRUE(jobs().empty());
  push(constant(0.002f), false);  // 33600
  auto phrases = jobs();
  ASSERT_EQ(phrases.size(), 1u);
  const std::size_t lead = 14400;
  EXPECT_EQ(phrases[0].samples.size(), lead + kTenMs + 33600);
  EXPECT_EQ(phrases[0].samples[lead - 1], 0.001f);
  EXPECT_EQ(phrases[0].samples[lead], 0.2f);
  EXPECT_EQ(phrases[0].samples.back(), 0.002f);
  // The length counts from the onset.
  EXPECT_EQ(logs(), std::vector<std::string>{"Captured 0.7s — transcribing…"});
}

TEST_F(Segmenter, ContinuousSpeechIsCutEveryTwentySecondsWithoutLoss) {
  settings_.mode = Mode::Continuous;
  for (int i = 0; i < 4500; ++i) push(constant(0.2f), false);  // 45 s of speech
  for (int i = 0; i < 70; ++i) push(constant(0.0f), false);
  auto phrases = jobs();
  ASSERT_EQ(phrases.size(), 3u);
  EXPECT_EQ(phrases[0].samples.size(), 20 * k48k + kTenMs);
  EXPECT_EQ(phrases[1].samples.size(), 20 * k48k + kTenMs);
  EXPECT_EQ(phrases[2].samples.size(), 45 * k48k - 2 * (20 * k48k + kTenMs) + 70 * kTenMs);
}

// Samples that tell their place in a recording: the n-th is n / 2^20, which
// stays below the voice threshold for the first 15000.
std::vector<float> numbered(std::size_t from, std::size_t count) {
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(from + i) / 1048576.0f;
  return out;
}

TEST_F(Segmenter, APhraseStartsWithTheAudioJustBeforeItsOnsetOrPress) {
  struct Case {
    const char* name;
    Mode mode;
    Mode heard_in;       // the mode while the samples before were heard
    std::size_t before;  // samples heard before the onset or press
    std::size_t chunk;   // in chunks of this size
    std::size_t lead;    // of which the phrase starts with the last ones
  };
  for (const Case& c : {
           Case{"continuous", Mode::Continuous, Mode::Continuous, 14400, kTenMs, 14400},
           Case{"push-to-talk", Mode::PushToTalk, Mode::PushToTalk, 14400, kTenMs, 9600},
           Case{"toggle", Mode::Toggle, Mode::Toggle, 14400, kTenMs, 9600},
           Case{"continuous, armed only a moment", Mode::Continuous, Mode::Continuous, 4800, kTenMs,
                4800},
           Case{"toggle, a chunk longer than the lead", Mode::Toggle, Mode::Toggle, 12000, 12000,
                9600},
           Case{"push-to-talk pressed on the first chunk after leaving continuous mode",
                Mode::PushToTalk, Mode::Continuous, 14400, kTenMs, 9600},
       }) {
    SCOPED_TRACE(c.name);
    start_arming();
    settings_.mode = c.heard_in;
    for (std::size_t at = 0; at < c.before; at += c.chunk) {
      push(numbered(at, std::min(c.chunk, c.before - at)), false);
    }
    settings_.mode = c.mode;
    // Then 0.5 s of speech, from the press in the held modes.
    for (int i = 0; i < 50; ++i) push(constant(0.2f), c.mode != Mode::Continuous);
    for (int i = 0; i < 80; ++i) push(constant(0.0f), false);

    auto phrases = jobs();
    ASSERT_EQ(phrases.size(), 1u);
    const auto& samples = phrases[0].samples;
    ASSERT_GT(samples.size(), c.lead);
    EXPECT_EQ(std::vector<float>(samples.begin(), samples.begin() + c.lead),
              numbered(c.before - c.lead, c.lead));
    EXPECT_EQ(samples[c.lead], 0.2f);
    // Counted from the onset or press: the speech, and in continuous mode
    // the pause that ends it.
    EXPECT_EQ(logs().back(), c.mode == Mode::Continuous ? "Captured 1.2s — transcribing…"
                                                        : "Captured 0.5s — transcribing…");
  }
}

TEST_F(Segmenter, LengthRulesCountFromTheOnsetOrPressNotFromTheLead) {
  settings_.mode = Mode::PushToTalk;
  // A full lead and a tap of 0.12 s: still a blip.
  for (int i = 0; i < 30; ++i) push(constant(0.001f), false);
  for (int i = 0; i < 12; ++i) push(constant(0.2f), true);
  push(constant(0.2f), false);
  EXPECT_EQ(logs(), std::vector<std::string>{"Ignored a 0.12s blip (too short)."});
  EXPECT_TRUE(jobs().empty());

  // Continuous speech after a full lead is cut 20 s after its onset.
  settings_.mode = Mode::Continuous;
  for (int i = 0; i < 30; ++i) push(constant(0.001f), false);
  for (int i = 0; i < 2500; ++i) push(constant(0.2f), false);  // 25 s
  auto phrases = jobs();
  ASSERT_EQ(phrases.size(), 1u);
  EXPECT_EQ(phrases[0].samples.size(), 14400 + 20 * k48k + kTenMs);

  // A change of sample rate drops the lead heard at the old one.
  for (int i = 0; i < 80; ++i) push(constant(0.0f), false);
  jobs();
  for (int i = 0; i < 5; ++i) push(constant(0.001f), false, 16000);
  for (int i = 0; i < 30; ++i) push(constant(0.2f), false, 16000);
  for (int i = 0; i < 80; ++i) push(constant(0.0f), false, 16000);
  phrases = jobs();
  ASSERT_EQ(phrases.size(), 1u);
  // 0.7 s of pause at 16 kHz are 24 chunks of 480 samples.
  EXPECT_EQ(phrases[0].samples.size(), (5 + 30 + 24) * kTenMs)
      << "the lead is the five chunks heard at 16 kHz";
}

// Noise with a flat spectrum at the given RMS, the same every run.
std::vector<float> noise(float rms, std::size_t samples) {
  std::vector<float> out(samples);
  std::uint32_t state = 12345;
  for (float& sample : out) {
    state = state * 1664525u + 1013904223u;
    // Uniform in -1..1 has an RMS of 1/sqrt(3).
    sample = (static_cast<float>(state >> 8) / 8388608.0f - 1.0f) * rms * std::sqrt(3.0f);
  }
  return out;
}

// A held phrase of these samples: pushed in 10 ms chunks while recording,
// then one quiet chunk after the release ends it.
void Segmenter::hold(const std::vector<float>& samples) {
  for (std::size_t at = 0; at < samples.size(); at += kTenMs) {
    push(std::vector<float>(samples.begin() + at,
                            samples.begin() + std::min(samples.size(), at + kTenMs)),
         true);
  }
  push(constant(0.0f), false);
}

TEST_F(Segmenter, PhrasesBelowTheSilenceFloorAreNotSent) {
  settings_.mode = Mode::Toggle;
  struct Case {
    const char* name;
    std::vector<float> samples;
    bool sent;
  };
  std::vector<float> click(2 * k48k, 0.0f);       // a 5 ms click at -40 dBFS...
  std::fill_n(click.begin() + k48k, 240, 0.01f);  // ...is -48 dBFS over 30 ms
  std::vector<float> word(2 * k48k, 0.0f);        // 30 ms at -40 dBFS in silence
  std::fill_n(word.begin() + k48k, 1440, 0.01f);
  for (const Case& c : {
           Case{"digital silence", std::vector<float>(2 * k48k, 0.0f), false},
           Case{"room noise at -60 dBFS", noise(0.001f, 2 * k48k), false},
           Case{"noise at -52 dBFS", noise(0.0025f, 2 * k48k), false},
           Case{"a click", click, true},
           Case{"30 ms at -40 dBFS", word, true},
           Case{"noise at -48 dBFS", noise(0.004f, 2 * k48k), true},
       }) {
    app_.clear();
    hold(c.samples);
    auto sent = jobs();
    EXPECT_EQ(sent.size(), c.sent ? 1u : 0u) << c.name;
    EXPECT_EQ(logs(), std::vector<std::string>{c.sent ? "Captured 2.0s — transcribing…"
                                                      : "No speech heard."})
        << c.name;
  }
}

TEST_F(Segmenter, APhraseCarriesTheLengthOfItsVoicedAudio) {
  // Held: the chunks above the voice threshold (0.0144 at the default
  // sensitivity), wherever they are.
  settings_.mode = Mode::PushToTalk;
  std::vector<float> held(k48k, 0.001f);
  std::fill_n(held.begin() + 10 * kTenMs, 10 * kTenMs, 0.2f);   // 0.1 s
  std::fill_n(held.begin() + 50 * kTenMs, 5 * kTenMs, 0.015f);  // 0.05 s just above
  std::fill_n(held.begin() + 70 * kTenMs, 5 * kTenMs, 0.014f);  // not voiced
  hold(held);
  // Continuous: the loud chunks, not the pause that ends the phrase.
  settings_.mode = Mode::Continuous;
  for (int i = 0; i < 40; ++i) push(constant(0.2f), false);
  for (int i = 0; i < 80; ++i) push(constant(0.001f), false);

  auto phrases = jobs();
  ASSERT_EQ(phrases.size(), 2u);
  EXPECT_FLOAT_EQ(phrases[0].voiced_seconds, 0.15f);
  EXPECT_FLOAT_EQ(phrases[1].voiced_seconds, 0.4f);
}

}  // namespace
}  // namespace deziv
