// The processing thread on its own: chunks in through the queue, level
// events and phrases out.

#include "audio/processing_thread.hpp"

#include <gtest/gtest.h>

#include <thread>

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
    thread_ = std::thread(run_processing_thread,
                          ProcessingThreadParts{stop_, std::move(chunk_receiver), shared_, app_,
                                                std::move(job_sender)});
  }

  void TearDown() override {
    *stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<CaptureShared> shared_ = std::make_shared<CaptureShared>();
  std::shared_ptr<FakeAppHandle> app_ = std::make_shared<FakeAppHandle>();
  Sender<AudioChunk> chunks_;
  Receiver<TranscriptionJob> jobs_;
  std::thread thread_;
};

TEST_F(ProcessingThread, ReportsTheLevelScaledAndCappedAtMostEveryEightyMilliseconds) {
  shared_->sample_rate = 16000;
  start();
  const auto started = std::chrono::steady_clock::now();
  // Chunks of 10 ms, as a microphone delivers them, until a level is reported.
  auto feed_until_levels = [&](float value, std::size_t count) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (app_->payloads("voice://level").size() < count &&
           std::chrono::steady_clock::now() < deadline) {
      chunks_.send(AudioChunk(160, value));
      std::this_thread::sleep_for(10ms);
    }
  };
  feed_until_levels(0.05f, 1);  // RMS 0.05 -> level 0.4
  feed_until_levels(0.5f, 6);   // RMS 0.5 -> level 4, capped at 1
  chunks_.close();
  thread_.join();
  const auto elapsed = std::chrono::steady_clock::now() - started;

  auto levels = app_->payloads("voice://level");
  ASSERT_GE(levels.size(), 6u);
  EXPECT_NEAR(levels[0].get<double>(), 0.4, 1e-6);
  EXPECT_DOUBLE_EQ(levels.back().get<double>(), 1.0);
  // However the chunks were spread over the run, no two level events came
  // closer than 80 ms (and the first not before 80 ms).
  EXPECT_LE(levels.size(), static_cast<std::size_t>(elapsed / kLevelInterval));
}

TEST_F(ProcessingThread, StoppingWhileRecordingDropsThePhrase) {
  shared_->sample_rate = 16000;
  shared_->recording = true;
  start();
  for (int i = 0; i < 100; ++i) chunks_.send(AudioChunk(160, 0.2f));  // 1 s
  *stop_ = true;
  thread_.join();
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
  EXPECT_FALSE(*stop_);
}

}  // namespace
}  // namespace deziv
