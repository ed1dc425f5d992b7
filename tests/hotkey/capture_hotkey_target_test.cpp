#include "audio/capture_hotkey_target.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/engine_dir.hpp"
#include "support/core_fixture.hpp"
#include "support/scoped_env.hpp"

namespace deziv {
namespace {

// The hotkey's rules on the real capture object and engine host, with a
// microphone in memory.
struct CaptureHotkeyTest : ::testing::Test {
  CaptureHotkeyTest() {
    // An engine executable is present; no model is downloaded.
    std::ofstream(f.engine_dir.path() / kEngineExecutable) << "";
  }

  void set_mode(Mode mode) {
    Config config = f.core.capture->settings();
    config.mode = mode;
    f.core.capture->set_config(config);
  }
  void arm() {
    ASSERT_TRUE(f.core.capture->start().ok());
    f.app->clear();
  }
  void press() { handle_hotkey_event(target, *f.app, KeyState::Pressed); }
  void release() { handle_hotkey_event(target, *f.app, KeyState::Released); }
  CaptureShared& shared() { return *f.core.capture->shared(); }
  std::size_t statuses() const { return f.app->payloads("voice://status").size(); }

  testing::TempDir data_home;
  testing::ScopedEnv xdg_data_home{"XDG_DATA_HOME", data_home.path().string()};
  testing::CoreFixture f;
  CaptureHotkeyTarget target{f.core.engine, f.core.capture};
};

TEST_F(CaptureHotkeyTest, ContinuousWithoutAModelLogsWhyAndTriesAgainOnTheNextPress) {
  set_mode(Mode::Continuous);
  const Json missing("Model 'base.en' isn't downloaded yet — pick a model and download it first.");
  press();
  release();
  EXPECT_EQ(f.app->payloads("voice://log"), std::vector<Json>{missing});
  EXPECT_FALSE(shared().armed);

  press();
  EXPECT_EQ(f.app->payloads("voice://log"), (std::vector<Json>{missing, missing}));
  EXPECT_FALSE(shared().armed);
  EXPECT_EQ(statuses(), 0u);
}

TEST_F(CaptureHotkeyTest, ContinuousPressWhileArmedDisarms) {
  set_mode(Mode::Continuous);
  arm();
  f.core.capture->set_recording(true);  // a phrase is being collected
  f.app->clear();
  press();
  EXPECT_FALSE(shared().armed);
  EXPECT_FALSE(shared().recording);
  EXPECT_EQ(statuses(), 1u);
  EXPECT_TRUE(f.app->payloads("voice://log").empty());
}

TEST_F(CaptureHotkeyTest, PushToTalkWhileOffChangesNothing) {
  set_mode(Mode::PushToTalk);
  press();
  release();
  EXPECT_FALSE(shared().recording);
  EXPECT_TRUE(f.app->events().empty());
}

TEST_F(CaptureHotkeyTest, PushToTalkWhileArmedRecordsWhileHeld) {
  set_mode(Mode::PushToTalk);
  arm();
  press();
  EXPECT_TRUE(shared().recording);
  EXPECT_EQ(statuses(), 1u);
  release();
  EXPECT_FALSE(shared().recording);
  EXPECT_EQ(statuses(), 2u);
}

TEST_F(CaptureHotkeyTest, ToggleWhileArmedStartsAndEndsAPhraseOnPresses) {
  set_mode(Mode::Toggle);
  arm();
  press();
  EXPECT_TRUE(shared().recording);
  release();
  EXPECT_TRUE(shared().recording);
  EXPECT_EQ(statuses(), 1u);
  press();
  EXPECT_FALSE(shared().recording);
  EXPECT_EQ(statuses(), 2u);
}

}  // namespace
}  // namespace deziv
