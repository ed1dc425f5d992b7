// Continuous dictation through real ALSA: two spoken sentences with a pause
// between them, played into the test PulseAudio microphone, become exactly
// two phrases as long as the speech.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "audio/capture.hpp"
#include "pulse_harness.hpp"
#include "sound/alsa_input.hpp"
#include "support/fake_app_handle.hpp"
#include "support/temp_dir.hpp"

namespace deziv {
namespace {

using namespace std::chrono_literals;
using testing::FakeAppHandle;
using testing::TempDir;

int run(const std::string& command) {
  return std::system(command.c_str());
}

double seconds_of(const std::filesystem::path& wav) {
  const auto out = wav.string() + ".seconds";
  if (run("soxi -D '" + wav.string() + "' > '" + out + "'") != 0) return 0;
  double seconds = 0;
  std::ifstream(out) >> seconds;
  return seconds;
}

TEST(CaptureIntegration, ContinuousModeCutsTwoSentencesIntoTwoPhrasesOfTheirLength) {
  ASSERT_EQ(testing::use_pulse_harness(), "");
  TempDir dir;
  const auto first = dir.path() / "first.wav";
  const auto second = dir.path() / "second.wav";
  const auto pause = dir.path() / "pause.wav";
  const auto speech = dir.path() / "speech.wav";
  ASSERT_EQ(run("espeak-ng -w '" + first.string() + "' 'The quick brown fox jumps.'"), 0);
  ASSERT_EQ(run("espeak-ng -w '" + second.string() + "' 'Over the lazy dog again.'"), 0);
  ASSERT_EQ(run("sox -n -r 22050 -c 1 -b 16 '" + pause.string() + "' trim 0 2"), 0);
  ASSERT_EQ(run("sox '" + first.string() + "' '" + pause.string() + "' '" + second.string() +
                "' '" + speech.string() + "'"),
            0);

  auto app = std::make_shared<FakeAppHandle>();
  auto shared = std::make_shared<CaptureShared>();
  shared->settings.mode = Mode::Continuous;
  shared->settings.vad_sensitivity = 0.6f;
  shared->settings.silence_ms = 700;
  auto [sender, jobs] = make_channel<TranscriptionJob>();
  Capture capture(app, shared, std::move(sender), std::make_shared<AlsaInput>());
  auto started = capture.start();
  ASSERT_TRUE(started.ok()) << started.error();

  ASSERT_EQ(run("paplay --device=deziv_mic_feed '" + speech.string() + "'"), 0);
  std::vector<TranscriptionJob> phrases;
  while (phrases.size() < 2) {
    auto job = jobs.recv_for(15s);
    if (!job) break;
    phrases.push_back(std::move(*job));
  }
  // Room for a third phrase to show up, if the pause were not a pause.
  if (auto extra = jobs.recv_for(1500ms)) phrases.push_back(std::move(*extra));
  capture.stop();

  ASSERT_EQ(phrases.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const double spoken = seconds_of(i == 0 ? first : second);
    const double captured =
        static_cast<double>(phrases[i].samples.size()) / phrases[i].sample_rate;
    // The speech, its quiet edges partly dropped, plus the closing pause of 0.7 s.
    EXPECT_GT(captured, spoken - 0.5) << "phrase " << i;
    EXPECT_LT(captured, spoken + 1.2) << "phrase " << i;
  }
}

}  // namespace
}  // namespace deziv
