// The microphone through real ALSA and through the sound server, recorded
// from the test PulseAudio daemon's virtual microphones, which the tests
// feed with tones.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <thread>

#include "audio/capture_thread.hpp"
#include "base/stoppable_thread.hpp"
#include "microphone_tone.hpp"
#include "pulse_harness.hpp"
#include "sound/alsa_input.hpp"
#include "sound/device_names.hpp"
#include "sound/pulse_input.hpp"
#include "support/fake_app_handle.hpp"

namespace deziv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::MicrophoneTone;

constexpr unsigned kFeedRate = MicrophoneTone::kRate;
constexpr double kToneHz = MicrophoneTone::kDefaultHz;
constexpr auto kPatience = 30s;

double rms(const std::deque<float>& samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

// Rising zero crossings per second of `samples` at `rate`, with a little
// hysteresis so noise around zero does not count.
double pitch(const std::deque<float>& samples, unsigned rate) {
  int crossings = 0;
  bool below = false;
  for (float s : samples) {
    if (s < -0.05f) below = true;
    if (below && s > 0.05f) {
      ++crossings;
      below = false;
    }
  }
  return crossings * static_cast<double>(rate) / static_cast<double>(samples.size());
}

// The capture thread on real ALSA (or the given input layer), with the
// chunks it queues kept in a sliding window of the last `window` samples.
class LiveCapture {
 public:
  explicit LiveCapture(std::size_t window,
                       std::shared_ptr<AudioInput> input = std::make_shared<AlsaInput>(),
                       std::optional<std::string> device = std::nullopt)
      : window_(window), input_(std::move(input)) {
    shared_->settings.device = std::move(device);
  }

  CaptureReady start() {
    auto [chunk_sender, chunk_receiver] = make_channel<AudioChunk>();
    chunks_ = std::move(chunk_receiver);
    auto [ready_sender, ready_receiver] = make_oneshot<CaptureReady>();
    thread_ = StoppableThread(run_capture_thread,
                              CaptureThreadParts{std::move(chunk_sender), std::move(ready_sender),
                                                 shared_, events, input_});
    auto ready = ready_receiver.wait_for(kPatience);
    if (!ready) return fail("the capture thread sent no ready message");
    return std::move(*ready);
  }

  // Takes in queued chunks until the window satisfies `condition` (checked
  // after every chunk once the window is full) or the patience runs out.
  template <typename Condition>
  bool listen_until(Condition condition) {
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      auto chunk = chunks_.recv_until(deadline);
      if (!chunk) continue;
      received_ += chunk->size();
      window_samples_.insert(window_samples_.end(), chunk->begin(), chunk->end());
      while (window_samples_.size() > window_) window_samples_.pop_front();
      if (window_samples_.size() == window_ && condition(window_samples_)) return true;
    }
    return false;
  }

  std::vector<std::string> logs() const {
    std::vector<std::string> lines;
    for (const Json& line : events->payloads("voice://log"))
      lines.push_back(line.get<std::string>());
    return lines;
  }
  bool wait_for_log(const std::string& line) {
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      const auto all = logs();
      if (std::find(all.begin(), all.end(), line) != all.end()) return true;
      // Keep the queue drained while waiting, as the processing thread does.
      chunks_.recv_for(20ms);
    }
    return false;
  }

  std::size_t received() const { return received_; }
  const CaptureShared& shared() const { return *shared_; }

  std::shared_ptr<testing::FakeAppHandle> events = std::make_shared<testing::FakeAppHandle>();

 private:
  std::size_t window_;
  std::shared_ptr<AudioInput> input_;
  std::deque<float> window_samples_;
  std::size_t received_ = 0;
  std::shared_ptr<CaptureShared> shared_ = std::make_shared<CaptureShared>();
  Receiver<AudioChunk> chunks_;
  // Last, so that it is stopped and joined before anything it uses goes.
  StoppableThread thread_;
};

bool tone_heard(const std::deque<float>& window) {
  return rms(window) > 0.2;
}
bool silent(const std::deque<float>& window) {
  return rms(window) < 0.01;
}

class AlsaInputIntegration : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { harness_error_ = testing::use_pulse_harness(); }
  void SetUp() override { ASSERT_EQ(harness_error_, ""); }

  static inline std::string harness_error_;
};

TEST_F(AlsaInputIntegration, RecordsTheMicrophoneAtTheReportedRate) {
  MicrophoneTone tone;
  ASSERT_EQ(tone.error(), "");
  LiveCapture capture(kFeedRate / 2);
  const CaptureReady ready = capture.start();
  ASSERT_TRUE(ready.ok()) << ready.error();
  EXPECT_EQ(capture.shared().sample_rate.load(), ready.value());

  // Half a second of the tone, and at the reported rate it has its pitch.
  double heard_pitch = 0;
  EXPECT_TRUE(capture.listen_until([&](const std::deque<float>& window) {
    heard_pitch = pitch(window, ready.value());
    return tone_heard(window);
  }));
  EXPECT_NEAR(heard_pitch, kToneHz, kToneHz * 0.03);
  EXPECT_TRUE(capture.logs().empty());
}

// Through a sound server, unplugging the microphone is no error of the
// stream: the server moves it to another source (here the silent speakers'
// monitor) and back once the microphone returns. The user sees the level
// fall silent and come back, and no message.
TEST_F(AlsaInputIntegration, UnpluggedMicrophoneIsReplacedByTheServerWithoutAMessage) {
  MicrophoneTone tone;
  ASSERT_EQ(tone.error(), "");
  LiveCapture capture(kFeedRate / 10);
  ASSERT_TRUE(capture.start().ok());
  ASSERT_TRUE(capture.listen_until(tone_heard));

  ASSERT_EQ(testing::run_pulse_harness("unplug-mic"), "");
  const bool went_silent = capture.listen_until(silent);
  ASSERT_EQ(testing::run_pulse_harness("replug-mic"), "");
  EXPECT_TRUE(went_silent);
  EXPECT_TRUE(capture.listen_until(tone_heard));

  EXPECT_TRUE(capture.logs().empty());
  EXPECT_FALSE(capture.shared().stream_error.load());
}

// Restarting the sound server does end the stream: the capture thread says
// so, waits while nothing can be opened, and reconnects once the server is
// back.
TEST_F(AlsaInputIntegration, SoundServerRestartIsAnnouncedAndRecovered) {
  LiveCapture capture(kFeedRate / 10);
  ASSERT_TRUE(capture.start().ok());
  ASSERT_TRUE(capture.listen_until([](const auto&) { return true; }));

  struct ServerBack {
    bool needed = false;
    ~ServerBack() {
      if (needed) testing::run_pulse_harness("start");
    }
  } server_back;
  ::testing::internal::CaptureStderr();
  server_back.needed = true;
  ASSERT_EQ(testing::run_pulse_harness("stop"), "");
  const bool disconnected = capture.wait_for_log("Microphone disconnected — reconnecting…");
  const bool outage = capture.wait_for_log("No microphone available — waiting to reconnect…");
  server_back.needed = false;
  const std::string restart_error = testing::run_pulse_harness("start");
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(restart_error, "");
  EXPECT_TRUE(disconnected);
  EXPECT_TRUE(outage);
  EXPECT_NE(stderr_text.find("Zelvik Deziv audio stream error: "), std::string::npos)
      << stderr_text;

  ASSERT_TRUE(capture.wait_for_log("Microphone reconnected: default."));
  const auto logs = capture.logs();
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.front(), "Microphone disconnected — reconnecting…");
  EXPECT_EQ(logs.back(), "Microphone reconnected: default.");
  // The new stream records.
  const std::size_t before = capture.received();
  EXPECT_TRUE(capture.listen_until([&](const auto&) { return capture.received() > before; }));
}

// Through the sound server: its microphones by the names the desktop shows.
constexpr const char* kHeadset = "Deziv Headset Microphone Analog Mono";
constexpr double kHeadsetHz = 660;

class PulseInputIntegration : public AlsaInputIntegration {
 protected:
  void TearDown() override {
    // Whatever a test unplugged or changed comes back for the next one.
    const auto names = list_input_device_names(*input_);
    if (std::find(names.begin(), names.end(), kHeadset) == names.end()) {
      testing::run_pulse_harness("replug-headset");
    }
    if (std::find(names.begin(), names.end(), "Deziv_Microphone") == names.end()) {
      testing::run_pulse_harness("replug-mic");
    }
    std::system("pactl set-default-source deziv_mic");
  }

  // Whether the window carries the tone of `hz`.
  static auto hearing(double hz, unsigned rate) {
    return [hz, rate](const std::deque<float>& window) {
      return tone_heard(window) && std::abs(pitch(window, rate) - hz) < hz * 0.03;
    };
  }

  std::shared_ptr<PulseInput> input_ =
      std::make_shared<PulseInput>(std::make_shared<PulseServer>("deziv-tests"));
};

TEST_F(PulseInputIntegration, RecordsTheChosenMicrophoneAndNotTheDefaultOne) {
  MicrophoneTone default_tone("deziv_mic_feed", kToneHz);
  MicrophoneTone headset_tone("deziv_headset_feed", kHeadsetHz);
  ASSERT_EQ(default_tone.error(), "");
  ASSERT_EQ(headset_tone.error(), "");
  LiveCapture capture(kFeedRate / 10, input_, kHeadset);
  const CaptureReady ready = capture.start();
  ASSERT_TRUE(ready.ok()) << ready.error();
  EXPECT_TRUE(capture.listen_until(hearing(kHeadsetHz, ready.value())));
  // A whole second more, and never the default microphone's tone.
  const std::size_t start = capture.received();
  bool other_heard = false;
  EXPECT_TRUE(capture.listen_until([&](const std::deque<float>& window) {
    other_heard = other_heard || hearing(kToneHz, ready.value())(window);
    return capture.received() >= start + kFeedRate;
  }));
  EXPECT_FALSE(other_heard);
  EXPECT_TRUE(capture.logs().empty());
}

TEST_F(PulseInputIntegration, UnpluggedMicrophoneFallsBackAndReturnsWhenPluggedIn) {
  MicrophoneTone default_tone("deziv_mic_feed", kToneHz);
  MicrophoneTone headset_tone("deziv_headset_feed", kHeadsetHz);
  LiveCapture capture(kFeedRate / 10, input_, kHeadset);
  const CaptureReady ready = capture.start();
  ASSERT_TRUE(ready.ok()) << ready.error();
  ASSERT_TRUE(capture.listen_until(hearing(kHeadsetHz, ready.value())));

  ::testing::internal::CaptureStderr();
  ASSERT_EQ(testing::run_pulse_harness("unplug-headset"), "");
  EXPECT_TRUE(capture.wait_for_log("Microphone disconnected — reconnecting…"));
  EXPECT_TRUE(capture.wait_for_log("Microphone reconnected: System default."));
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(stderr_text.find("Zelvik Deziv audio stream error: lost audio input \"" +
                             std::string(kHeadset) + "\""),
            std::string::npos)
      << stderr_text;
  EXPECT_TRUE(capture.listen_until(hearing(kToneHz, ready.value())));

  ASSERT_EQ(testing::run_pulse_harness("replug-headset"), "");
  EXPECT_TRUE(capture.wait_for_log("Microphone reconnected: " + std::string(kHeadset) + "."));
  EXPECT_TRUE(capture.listen_until(hearing(kHeadsetHz, ready.value())));
}

TEST_F(PulseInputIntegration, SystemDefaultFollowsTheServersDefaultWhileRecording) {
  MicrophoneTone default_tone("deziv_mic_feed", kToneHz);
  MicrophoneTone headset_tone("deziv_headset_feed", kHeadsetHz);
  LiveCapture capture(kFeedRate / 10, input_);
  const CaptureReady ready = capture.start();
  ASSERT_TRUE(ready.ok()) << ready.error();
  ASSERT_TRUE(capture.listen_until(hearing(kToneHz, ready.value())));

  // The user picks the headset as the default in the desktop's settings.
  ASSERT_EQ(std::system("pactl set-default-source deziv_headset_mic"), 0);
  EXPECT_TRUE(capture.listen_until(hearing(kHeadsetHz, ready.value())));
  EXPECT_TRUE(capture.logs().empty());
}

TEST_F(PulseInputIntegration, WithNoMicrophoneLeftSystemDefaultNeverRecordsWhatIsPlayed) {
  // Every output carries a tone: whichever monitor the server makes the
  // default, recording it would be heard.
  MicrophoneTone default_tone("deziv_mic_feed", kToneHz);
  MicrophoneTone headset_tone("deziv_headset_feed", kHeadsetHz);
  MicrophoneTone speakers_tone("default", kHeadsetHz);
  LiveCapture capture(kFeedRate / 10, input_);
  const CaptureReady ready = capture.start();
  ASSERT_TRUE(ready.ok()) << ready.error();
  ASSERT_TRUE(capture.listen_until(hearing(kToneHz, ready.value())));

  ::testing::internal::CaptureStderr();
  ASSERT_EQ(testing::run_pulse_harness("unplug-headset"), "");
  ASSERT_EQ(testing::run_pulse_harness("unplug-mic"), "");
  EXPECT_TRUE(capture.wait_for_log("Microphone disconnected — reconnecting…"));
  ::testing::internal::GetCapturedStderr();

  ASSERT_EQ(testing::run_pulse_harness("replug-mic"), "");
  EXPECT_TRUE(capture.wait_for_log("Microphone reconnected: System default."));
  EXPECT_TRUE(capture.listen_until(hearing(kToneHz, ready.value())));
  EXPECT_EQ(capture.logs(), (std::vector<std::string>{
                                "Microphone disconnected — reconnecting…",
                                "No microphone available — waiting to reconnect…",
                                "Microphone reconnected: System default."}));
}

}  // namespace
}  // namespace deziv
