// Arming and disarming the dictation object over a fake input layer.

#include "audio/capture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "support/fake_app_handle.hpp"
#include "support/fake_audio_input.hpp"

namespace deziv {
namespace {

using namespace std::chrono_literals;
using testing::FakeAppHandle;
using testing::FakeAudioInput;

std::size_t thread_count() {
  // ThreadSanitizer's runtime starts a thread of its own along with the
  // process's first new thread: have it running before anything is counted.
  static const bool runtime_threads_started = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)runtime_threads_started;
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

class CaptureTest : public ::testing::Test {
 protected:
  CaptureTest() {
    auto [sender, receiver] = make_channel<TranscriptionJob>();
    jobs_ = std::move(receiver);
    input_->set_config(StreamFormat{SampleFormat::I16, 1, 16000});
    capture_ = std::make_unique<Capture>(app_, nullptr, shared_, std::move(sender), nullptr, input_);
  }

  std::shared_ptr<FakeAppHandle> app_ = std::make_shared<FakeAppHandle>();
  std::shared_ptr<FakeAudioInput> input_ = std::make_shared<FakeAudioInput>();
  std::shared_ptr<CaptureShared> shared_ = std::make_shared<CaptureShared>();
  Receiver<TranscriptionJob> jobs_;
  std::unique_ptr<Capture> capture_;
};

TEST_F(CaptureTest, AFailedStartLeavesNoThreadAndStaysDisarmed) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
  };
  for (const Case& c : {
           Case{"no device", [&] { input_->set_present({}, std::nullopt); },
                "No microphone / input device found."},
           Case{"stream refused", [&] { input_->fail_open("device busy"); },
                "Couldn't open microphone: device busy"},
       }) {
    c.arrange();
    const std::size_t threads = thread_count();
    auto started = capture_->start();
    ASSERT_FALSE(started.ok()) << c.name;
    EXPECT_EQ(started.error(), c.error);
    EXPECT_EQ(thread_count(), threads) << c.name;
    EXPECT_FALSE(shared_->armed);
    EXPECT_TRUE(app_->payloads("voice://status").empty()) << c.name;
    input_->set_present({"default"}, "default");
    input_->fail_open("");
  }
}

TEST_F(CaptureTest, ArmsOnceRecordsAPhraseAndDisarmsWithEveryThreadJoined) {
  const std::size_t threads = thread_count();
  ASSERT_TRUE(capture_->start().ok());
  EXPECT_TRUE(shared_->armed);
  ASSERT_TRUE(capture_->start().ok());  // already armed: nothing happens
  EXPECT_EQ(input_->live_streams(), 1u);
  auto statuses = app_->payloads("voice://status");
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0]["armed"], true);

  capture_->set_recording(true);
  // Half a second at 16 kHz in deliveries of 10 ms, paced like a microphone:
  // the processing thread reads the recording flag as it takes each chunk.
  // The phrase ends with the first delivery it takes after recording stops.
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(input_->push(std::vector<std::int16_t>(160, 8000)));
    std::this_thread::sleep_for(10ms);
  }
  auto delivered_after_stop = [&] {
    capture_->set_recording(false);
    for (int i = 0; i < 500; ++i) {
      input_->push(std::vector<std::int16_t>(160, 0));
      if (auto job = jobs_.recv_for(20ms)) return job;
    }
    return std::optional<TranscriptionJob>();
  };
  auto job = delivered_after_stop();
  ASSERT_TRUE(job.has_value());
  EXPECT_GE(job->samples.size(), 4000u);  // at least the quarter second that makes a phrase
  EXPECT_EQ(job->sample_rate, 16000u);
  EXPECT_FLOAT_EQ(job->samples[0], 8000.0f / 32768.0f);

  capture_->stop();
  EXPECT_FALSE(shared_->armed);
  EXPECT_EQ(input_->live_streams(), 0u);
  EXPECT_EQ(thread_count(), threads);
  EXPECT_EQ(app_->payloads("voice://status").back()["armed"], false);
}

TEST_F(CaptureTest, RecordingSwitchesDoNothingWhileDisarmed) {
  capture_->set_recording(true);
  capture_->toggle_recording();
  EXPECT_FALSE(shared_->recording);
  EXPECT_TRUE(app_->events().empty());
}

}  // namespace
}  // namespace deziv
