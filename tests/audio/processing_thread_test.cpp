// The processing thread on its own: chunks in through the queue, level
// events and phrases out.

#include "audio/processing_thread.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/stoppable_thread.hpp"
#include "support/fake_app_handle.hpp"

namespace deziv {
namespace {

using namespace std::chrono_literals;
using testing::FakeAppHandle;

class ProcessingThread : public ::testing::Test {
 protected:
  void start() {
    auto [chunk_sender, chunk_receiver] = make_channel<AudioChunk>();
    chunks_ = std::move(chunk_sender);
    auto [job_sender, job_receiver] = make_channel<TranscriptionJob>();
    jobs_ = std::move(job_receiver);
    thread_ = StoppableThread(
        run_processing_thread,
        ProcessingThreadParts{std::move(chunk_receiver), shared_, app_, std::move(job_sender)});
  }

  void TearDown() override { thread_.stop_and_join(); }

  std::shared_ptr<CaptureShared> shared_ = std::make_shared<CaptureShared>();
  std::shared_ptr<FakeAppHandle> app_ = std::make_shared<FakeAppHandle>();
  Sender<AudioChunk> chunks_;
  Receiver<TranscriptionJob> jobs_;
  StoppableThread thread_;
};

TEST_F(ProcessingThread, ReportsTheLevelScaledAndCappedAtMostEveryEightyMilliseconds) {
  shared_->sample_rate = 16000;
  start();
  const auto started = std::chrono::steady_clock::now();
  // Chunks of 10 ms, as a microphone delivers them, each a little louder
  // than the last (so that no level repeats), until `count` levels are in.
  float step = 0.0f;
  auto feed_until_levels = [&](float value, std::size_t count) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (app_->payloads("voice://level").size() < count &&
           std::chrono::steady_clock::now() < deadline) {
      chunks_.send(AudioChunk(160, value + step));
      step += 1e-5f;
      std::this_thread::sleep_for(10ms);
    }
  };
  feed_until_levels(0.05f, 1);  // RMS 0.05 -> level 0.4
  feed_until_levels(0.08f, 6);  // RMS 0.08 -> level 0.64
  feed_until_levels(0.5f, 7);   // RMS 0.5 -> level 4, capped at 1
  chunks_.close();
  thread_.join();
  const auto elapsed = std::chrono::steady_clock::now() - started;

  auto levels = app_->payloads("voice://level");
  ASSERT_EQ(levels.size(), 7u);
  EXPECT_NEAR(levels[0].get<double>(), 0.4, 1e-3);
  EXPECT_NEAR(levels[5].get<double>(), 0.64, 1e-2);
  EXPECT_DOUBLE_EQ(levels.back().get<double>(), 1.0);
  // However the chunks were spread over the run, no two level events came
  // closer than 80 ms (and the first not before 80 ms).
  EXPECT_LE(levels.size(), static_cast<std::size_t>(elapsed / kLevelInterval));
}

TEST_F(ProcessingThread, SendsAnUnchangedLevelOnlyAgainAfterAGapInTheStream) {
  shared_->sample_rate = 16000;
  start();
  auto feed = [&](float value, std::chrono::milliseconds length) {
    for (auto fed = 0ms; fed < length; fed += 10ms) {
      chunks_.send(AudioChunk(160, value));
      std::this_thread::sleep_for(10ms);
    }
  };
  feed(0.0f, 500ms);  // digital silence: one level, not six
  feed(0.5f, 300ms);  // loud: one capped level
  // No chunks for longer than the thread waits for one: the microphone may
  // have been lost, and the pages told 0 meanwhile.
  std::this_thread::sleep_for(kChunkWait * 3);
  feed(0.5f, 300ms);
  chunks_.close();
  thread_.join();

  std::vector<double> levels;
  for (const Json& level : app_->payloads("voice://level")) levels.push_back(level.get<double>());
  EXPECT_EQ(levels, (std::vector<double>{0.0, 1.0, 1.0}));
}

TEST_F(ProcessingThread, StoppingWhileRecordingDropsThePhrase) {
  shared_->sample_rate = 16000;
  shared_->recording = true;
  start();
  for (int i = 0; i < 100; ++i) chunks_.send(AudioChunk(160, 0.2f));  // 1 s
  thread_.stop_and_join();
  shared_->recording = false;
  EXPECT_FALSE(jobs_.try_recv().has_value());
  for (const Json& line : app_->payloads("voice://log")) {
    EXPECT_EQ(line.get<std::string>().find("Captured"), std::string::npos) << line;
  }
}

TEST_F(ProcessingThread, EndsWhenTheChunkQueueClosesWithoutAStop) {
  start();
  chunks_.send(AudioChunk(160, 0.2f));
  chunks_.close();
  thread_.join();
  EXPECT_FALSE(thread_.get_stop_token().stop_requested());
}

}  // namespace
}  // namespace deziv
