/*
 * Calls the cue commands by name on a command surface and checks their answers. A request travels
 * from the surface through a channel to a real cue worker, which plays into a fake output and
 * reports back to the waiting command. Some tests end the worker or put another receiver in its
 * place, to see what the command answers when no reply can come.
 */
#include "playback/cue_commands.hpp"

#include <gtest/gtest.h>

#include "playback/cue_worker.hpp"
#include "support/fake_app_handle.hpp"
#include "support/fake_audio_output.hpp"

namespace deziv {
namespace {

// The cue commands with a cue worker that plays into a fake output, and live
// settings of the test's own.
class CueCommandsTest : public ::testing::Test {
 protected:
  CueCommandsTest() {
    auto [sender, receiver] = make_channel<CueRequest>();
    worker_ = start_cue_worker(std::move(receiver), app_, output_);
    cues_ = std::make_shared<CueSender>(std::move(sender));
    make_surface();
  }

  // The worker must be joined while the channel and the output it uses still exist.
  ~CueCommandsTest() override {
    stop_worker();
    surface_.reset();
  }

  // Closing the sender lets the worker's loop end, so it has to come before the join. The joinable
  // check allows the destructor to call this again after a test already has.
  void stop_worker() {
    if (!worker_.joinable()) return;
    cues_->close();
    worker_.join();
  }

  // The surface receives the current cues_ here, so a test that replaces cues_ must call this
  // again.
  void make_surface(bool other_audio_treated = false) {
    surface_ = std::make_unique<CommandSurface>(std::make_shared<WorkerPool>(1));
    add_cue_commands(*surface_, CueCommandParts{cues_, other_audio_treated, [this] {
                                                  std::lock_guard lock(settings_mutex_);
                                                  // Copies the settings while the lock is held, so
                                                  // volume and sound belong together.
                                                  return settings_;
                                                }});
  }

  void set_cue_volume(float volume) {
    std::lock_guard lock(settings_mutex_);
    settings_.cue_volume = volume;
    settings_.cue_sound = CueSound::Click;
  }

  std::shared_ptr<testing::FakeAppHandle> app_ = std::make_shared<testing::FakeAppHandle>();
  std::shared_ptr<testing::FakeAudioOutput> output_ = std::make_shared<testing::FakeAudioOutput>();
  std::shared_ptr<CueSender> cues_;
  std::mutex settings_mutex_;
  Config settings_;
  StoppableThread worker_;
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
  // Must run before cues_ is replaced: stop_worker closes whatever cues_ holds, and closing the
  // new channel would leave the join waiting for the old worker.
  stop_worker();
  auto [sender, receiver] = make_channel<CueRequest>();
  cues_ = std::make_shared<CueSender>(std::move(sender));
  // Takes each request and destroys it unanswered, so sending succeeds but no reply follows.
  std::thread dropping([receiver = std::move(receiver)]() mutable {
    while (receiver.recv()) {
    }
  });
  make_surface();
  auto result = surface_->call("test_cue");
  // The receiving loop ends only when the channel is closed, so closing comes before the join.
  cues_->close();
  dropping.join();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Cue playback worker stopped");
}

TEST_F(CueCommandsTest, DuckingAvailableTellsWhetherOtherAudioCanBeTreated) {
  for (bool treated : {false, true}) {
    make_surface(treated);
    auto result = surface_->call("ducking_available");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), Json(treated));
  }
}

}  // namespace
}  // namespace deziv
