// Cues played through real ALSA into the test PulseAudio daemon's speakers,
// and heard by recording them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "playback/cue_worker.hpp"
#include "pulse_harness.hpp"
#include "sound/alsa_output.hpp"
#include "sound/device_names.hpp"
#include "sound/pulse_output.hpp"
#include "speaker_recorder.hpp"
#include "support/fake_app_handle.hpp"

namespace deziv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Hann-windowed power of one frequency in samples[from, from + length).
double power_at(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t length,
                double hz) {
  double re = 0, im = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (length - 1));
    const double phase = 2 * std::numbers::pi * hz * i / testing::SpeakerRecorder::kRate;
    re += window * samples[from + i] * std::cos(phase);
    im -= window * samples[from + i] * std::sin(phase);
  }
  return re * re + im * im;
}

// Start (in samples) of the first 20 ms stretch where `hz` clearly sounds:
// well above silence and at least 10 times stronger than its neighbours.
std::optional<std::size_t> first_heard(const std::vector<std::int16_t>& samples, double hz) {
  constexpr std::size_t kWindow = testing::SpeakerRecorder::kRate / 50;
  constexpr std::size_t kHop = kWindow / 4;
  // A tone of amplitude 0.02 of full scale in a Hann window.
  const double audible = std::pow(0.02 * 32768 * kWindow / 4, 2);
  for (std::size_t from = 0; from + kWindow <= samples.size(); from += kHop) {
    const double main = power_at(samples, from, kWindow, hz);
    if (main > audible && main > 10 * power_at(samples, from, kWindow, hz * 0.75) &&
        main > 10 * power_at(samples, from, kWindow, hz * 1.3)) {
      return from;
    }
  }
  return std::nullopt;
}

class CuePlaybackIntegration : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { harness_error_ = testing::use_pulse_harness(); }

  void SetUp() override {
    ASSERT_EQ(harness_error_, "");
    recorder_ = std::make_unique<testing::SpeakerRecorder>();
    ASSERT_EQ(recorder_->error(), "");
    // Recording has begun once the first samples arrive.
    ASSERT_TRUE(wait_until([&] { return !recorder_->samples().empty(); }, 20s));
  }

  template <typename Condition>
  static bool wait_until(Condition condition, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // Waits until both pitches have been heard and returns where, in order.
  std::pair<std::size_t, std::size_t> wait_for_pitches(double first_hz, double second_hz) {
    return wait_for_pitches(*recorder_, first_hz, second_hz);
  }

  static std::pair<std::size_t, std::size_t> wait_for_pitches(testing::SpeakerRecorder& recorder,
                                                              double first_hz, double second_hz) {
    std::optional<std::size_t> first, second;
    wait_until(
        [&] {
          const auto samples = recorder.samples();
          first = first_heard(samples, first_hz);
          second = first_heard(samples, second_hz);
          return first && second;
        },
        20s);
    EXPECT_TRUE(first.has_value()) << first_hz << " Hz was never heard";
    EXPECT_TRUE(second.has_value()) << second_hz << " Hz was never heard";
    return {first.value_or(0), second.value_or(0)};
  }

  static inline std::string harness_error_;
  std::unique_ptr<testing::SpeakerRecorder> recorder_;
};

TEST_F(CuePlaybackIntegration, StartCueIsHeardOnTheDefaultOutput) {
  auto events = std::make_shared<testing::FakeAppHandle>();
  auto [sender, receiver] = make_channel<CueRequest>();
  StoppableThread worker =
      start_cue_worker(std::move(receiver), events, std::make_shared<AlsaOutput>());

  sender.send(CueStateChanged{true, true, 1.0f, CueSound::Standard, std::nullopt});
  auto [reply, answer] = make_oneshot<std::monostate>();
  sender.send(CueSync{std::move(reply)});
  EXPECT_TRUE(answer.wait_for(30s).has_value());

  // The standard start cue: 784 Hz, then 1047 Hz.
  const auto [low, high] = wait_for_pitches(784, 1047);
  EXPECT_LT(low, high);
  EXPECT_TRUE(events->payloads("voice://log").empty());

  sender = {};
  worker.join();
}

TEST_F(CuePlaybackIntegration, ListedOutputDevicesLeadToTheSpeakers) {
  AlsaOutput alsa;
  const auto names = list_output_device_names(alsa);
  for (const char* expected : {"default", "pulse"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  }
  EXPECT_EQ(std::find(names.begin(), names.end(), "null"), names.end());

  // A preview on the named sound-server device: orbit's 440 Hz, then 659 Hz.
  CuePlayer player(std::make_shared<AlsaOutput>());
  auto played = player.play_cue_sounds("pulse", 1.0f, cue_preview_sounds(CueSound::Orbit));
  ASSERT_TRUE(played.ok()) << played.error();
  const auto [low, high] = wait_for_pitches(440, 659);
  EXPECT_LT(low, high);
}

TEST_F(CuePlaybackIntegration, AnUnderrunLosesNoSampleOfTheSound) {
  // The machine stalls while the stream asks for the period that carries the
  // tone, long enough for the device to run dry: the tone is still heard.
  constexpr double kHz = 1000;
  std::atomic<int> periods{0};
  std::atomic<bool> failed{false};
  AlsaOutput alsa;
  auto stream = alsa.open_output_stream(
      "default", StreamFormat{SampleFormat::F32, 1, testing::SpeakerRecorder::kRate},
      [&](const OutputBuffer& buffer) {
        auto* samples = static_cast<float*>(buffer.data);
        const int period = periods++;
        const bool tone = period == 8;
        if (period == 8) std::this_thread::sleep_for(400ms);
        for (std::size_t i = 0; i < buffer.samples; ++i) {
          samples[i] = tone ? 0.5f * static_cast<float>(std::sin(
                                         2 * std::numbers::pi * kHz * (period * buffer.samples + i) /
                                         testing::SpeakerRecorder::kRate))
                            : 0.0f;
        }
      },
      [&](const std::string&) { failed = true; });
  ASSERT_TRUE(stream.ok()) << stream.error();
  ASSERT_TRUE(wait_until([&] { return periods.load() > 20; }, 20s));
  const std::size_t now = recorder_->samples().size();
  ASSERT_TRUE(wait_until(
      [&] { return recorder_->samples().size() >= now + testing::SpeakerRecorder::kRate / 2; },
      20s));
  EXPECT_TRUE(first_heard(recorder_->samples(), kHz).has_value());
  EXPECT_FALSE(failed.load());
}

// Through the sound server: its sinks by the names the desktop shows.
class ServerCuePlayback : public CuePlaybackIntegration {
 protected:
  void SetUp() override {
    CuePlaybackIntegration::SetUp();
    headphones_ = std::make_unique<testing::SpeakerRecorder>("deziv_headphones_monitor");
    ASSERT_EQ(headphones_->error(), "");
    ASSERT_TRUE(wait_until([&] { return !headphones_->samples().empty(); }, 20s));
  }

  void TearDown() override { std::system("pactl set-default-sink deziv_speakers"); }

  // Waits until `recorder` has recorded another second, then tells whether
  // it ever heard `hz`.
  static bool heard_after_a_second(testing::SpeakerRecorder& recorder, double hz) {
    const std::size_t now = recorder.samples().size();
    EXPECT_TRUE(wait_until(
        [&] { return recorder.samples().size() >= now + testing::SpeakerRecorder::kRate; }, 20s));
    return first_heard(recorder.samples(), hz).has_value();
  }

  std::shared_ptr<PulseOutput> output_ =
      std::make_shared<PulseOutput>(std::make_shared<PulseServer>("deziv-tests"));
  std::unique_ptr<testing::SpeakerRecorder> headphones_;
};

TEST_F(ServerCuePlayback, ListsSinksByDescriptionAndPlaysOnlyOnTheChosenOne) {
  const auto names = output_->output_devices();
  ASSERT_TRUE(names.ok()) << names.error();
  for (const char* expected : {"Deziv_Speakers", "Deziv Headphones Analog Stereo"}) {
    EXPECT_NE(std::find(names.value().begin(), names.value().end(), expected),
              names.value().end())
        << expected;
  }
  EXPECT_EQ(output_->default_output_device(), std::optional<std::string>(kServerDefaultDevice));

  CuePlayer player(output_);
  auto played = player.play_cue_sounds("Deziv Headphones Analog Stereo", 1.0f,
                                       cue_preview_sounds(CueSound::Orbit));
  ASSERT_TRUE(played.ok()) << played.error();
  const auto [low, high] = wait_for_pitches(*headphones_, 440, 659);
  EXPECT_LT(low, high);
  EXPECT_FALSE(heard_after_a_second(*recorder_, 440));
}

TEST_F(ServerCuePlayback, SystemDefaultFollowsTheServersDefaultSink) {
  CuePlayer player(output_);
  auto played = player.play_cue_sounds(std::nullopt, 1.0f, cue_preview_sounds(CueSound::Orbit));
  ASSERT_TRUE(played.ok()) << played.error();
  wait_for_pitches(*recorder_, 440, 659);
  EXPECT_FALSE(heard_after_a_second(*headphones_, 440));

  // The user picks the headphones as the default in the desktop's settings;
  // the stream that stayed open moves along.
  ASSERT_EQ(std::system("pactl set-default-sink deziv_headphones"), 0);
  played = player.play_cue_sounds(std::nullopt, 1.0f, cue_preview_sounds(CueSound::Standard));
  ASSERT_TRUE(played.ok()) << played.error();
  wait_for_pitches(*headphones_, 784, 1047);
}

}  // namespace
}  // namespace deziv
