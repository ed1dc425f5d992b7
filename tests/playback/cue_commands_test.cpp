#include "audio/cue_commands.hpp"

#include <gtest/gtest.h>

#include "audio/capture.hpp"
#include "engine/engine.hpp"
#include "playback/cue_worker.hpp"
#include "support/fake_app_handle.hpp"
#include "support/fake_audio_input.hpp"
#include "support/fake_audio_output.hpp"
#include "support/temp_dir.hpp"

namespace deziv {
namespace {

// The cue commands on a core whose cue worker plays into a fake output.
class CueCommandsTest : public ::testing::Test {
 protected:
  CueCommandsTest() {
    auto [sender, receiver] = make_channel<CueRequest>();
    worker_ = start_cue_worker(std::move(receiver), app_, output_);
    core_.app = app_;
    core_.output = output_;
    core_.engine = std::make_shared<Engine>(app_, engine_dir_.path());
    core_.cues = std::make_shared<CueSender>(std::move(sender));
    core_.capture = std::make_shared<Capture>(app_, core_.engine, std::make_shared<CaptureShared>(),
                                              Sender<TranscriptionJob>(), core_.cues,
                                              std::make_shared<testing::FakeAudioInput>());
    surface_ = std::make_unique<CommandSurface>(core_, std::make_shared<WorkerPool>(1));
    add_cue_commands(*surface_);
  }

  ~CueCommandsTest() override {
    stop_worker();
    surface_.reset();
  }

  void stop_worker() {
    if (!worker_.joinable()) return;
    core_.cues->close();
    worker_.join();
  }

  void set_cue_volume(float volume) {
    Config config = core_.capture->settings();
    config.cue_volume = volume;
    config.cue_sound = CueSound::Click;
    core_.capture->set_config(config);
  }

  std::shared_ptr<testing::FakeAppHandle> app_ = std::make_shared<testing::FakeAppHandle>();
  std::shared_ptr<testing::FakeAudioOutput> output_ = std::make_shared<testing::FakeAudioOutput>();
  testing::TempDir engine_dir_;
  CoreState core_;
  std::thread worker_;
  std::unique_ptr<CommandSurface> surface_;
};

TEST_F(CueCommandsTest, TestCuePlaysThePreviewOfTheCurrentSettings) {
  set_cue_volume(0.8f);
  auto result = surface_->call("test_cue");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result.value().is_null());
  EXPECT_EQ(output_->open_attempts(), std::vector<std::string>{"default"});
}

TEST_F(CueCommandsTest, TestCueAnswersTheWorkersTextsAndNoticesItsEnd) {
  set_cue_volume(0.0f);
  auto result = surface_->call("test_cue");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Cue volume is zero; raise Sound volume to hear the preview.");

  stop_worker();
  result = surface_->call("test_cue");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Cue playback worker stopped");
}

TEST_F(CueCommandsTest, TestCueFailsWhenTheWorkerDropsTheRequest) {
  stop_worker();
  auto [sender, receiver] = make_channel<CueRequest>();
  core_.cues = std::make_shared<CueSender>(std::move(sender));
  std::thread dropping([receiver = std::move(receiver)]() mutable {
    while (receiver.recv()) {
    }
  });
  surface_ = std::make_unique<CommandSurface>(core_, std::make_shared<WorkerPool>(1));
  add_cue_commands(*surface_);
  auto result = surface_->call("test_cue");
  core_.cues->close();
  dropping.join();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Cue playback worker stopped");
}

TEST_F(CueCommandsTest, ListOutputDevicesAnswersTheOutputLayersNamesOnce) {
  output_->devices = {"Speakers", "USB Headset", "Speakers"};
  auto result = surface_->call("list_output_devices");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), Json::parse(R"(["Speakers", "USB Headset"])"));
}

TEST_F(CueCommandsTest, DuckingAvailableTellsWhetherOtherAudioCanBeTreated) {
  for (bool treated : {false, true}) {
    surface_->core().other_audio_treated = treated;
    auto result = surface_->call("ducking_available");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), Json(treated));
  }
}

}  // namespace
}  // namespace deziv
