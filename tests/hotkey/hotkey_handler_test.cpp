/*
 * Feeds single key presses and releases to handle_hotkey_event and checks which dictation controls
 * it calls in each mode. A fake target supplies the mode and armed state and logs the control
 * calls as text in order, so a test compares one list to see both what was called and what was
 * not. Starting and stopping also change the fake's armed state, which lets consecutive presses
 * build on each other. A fake app handle collects emitted events, where a failed start must show
 * up.
 */
#include "commands/hotkey_handler.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_app_handle.hpp"

namespace deziv {
namespace {

// Dictation controls that record what the hotkey asked of them.
class FakeTarget : public HotkeyTarget {
 public:
  Mode mode() const override { return mode_value; }
  bool armed() const override { return armed_value; }
  void set_recording(bool active) override {
    calls.push_back(active ? "set_recording(true)" : "set_recording(false)");
  }
  void toggle_recording() override { calls.push_back("toggle_recording"); }
  void stop() override {
    calls.push_back("stop");
    armed_value = false;
  }
  Result<void> start_dictation() override {
    calls.push_back("start_dictation");
    // The attempt is already logged, but a failure leaves armed_value false, so the next
    // continuous press starts again instead of stopping.
    if (!start_error.empty()) return fail(start_error);
    armed_value = true;
    return {};
  }

  Mode mode_value = Mode::Toggle;
  bool armed_value = false;
  std::string start_error;
  std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

struct HotkeyHandlerTest : ::testing::Test {
  void press() { handle_hotkey_event(target, events, KeyState::Pressed); }
  void release() { handle_hotkey_event(target, events, KeyState::Released); }

  FakeTarget target;
  testing::FakeAppHandle events;
};

TEST_F(HotkeyHandlerTest, PushToTalkRecordsWhileHeldWhateverTheArmedState) {
  target.mode_value = Mode::PushToTalk;
  for (bool armed : {false, true}) {
    // Without this the second pass would also see the first pass's two calls.
    target.calls.clear();
    target.armed_value = armed;
    press();
    release();
    // Whether an unarmed capture ignores this is its own rule.
    EXPECT_EQ(target.calls, (Calls{"set_recording(true)", "set_recording(false)"}));
  }
  EXPECT_TRUE(events.events().empty());
}

TEST_F(HotkeyHandlerTest, ToggleFlipsOnEachPressAndIgnoresReleases) {
  target.mode_value = Mode::Toggle;
  target.armed_value = true;
  press();
  release();
  press();
  release();
  EXPECT_EQ(target.calls, (Calls{"toggle_recording", "toggle_recording"}));
}

TEST_F(HotkeyHandlerTest, ContinuousPressStartsWhenOffAndStopsWhenArmed) {
  target.mode_value = Mode::Continuous;
  press();
  release();
  EXPECT_EQ(target.calls, (Calls{"start_dictation"}));
  // The first press left the fake armed, so this one must stop; the list still holds the earlier
  // start.
  press();
  release();
  EXPECT_EQ(target.calls, (Calls{"start_dictation", "stop"}));
  EXPECT_TRUE(events.events().empty());
}

TEST_F(HotkeyHandlerTest, ContinuousStartFailureIsOneLogLineAndTheNextPressTriesAgain) {
  target.mode_value = Mode::Continuous;
  target.start_error = "Model 'base.en' isn't downloaded yet — pick a model and download it first.";
  press();
  release();
  EXPECT_EQ(events.payloads("voice://log"), std::vector<Json>{Json(target.start_error)});
  // Counting events of all names shows that the failure emitted nothing besides the log line.
  EXPECT_EQ(events.events().size(), 1u);

  press();
  EXPECT_EQ(target.calls, (Calls{"start_dictation", "start_dictation"}));
  EXPECT_EQ(events.payloads("voice://log").size(), 2u);
}

TEST_F(HotkeyHandlerTest, TheModeIsReadAtEachEvent) {
  // Armed from the outset, so the final continuous press yields "stop" rather than
  // "start_dictation".
  target.armed_value = true;
  target.mode_value = Mode::PushToTalk;
  press();
  // The user switches to toggle while holding the key: the release is then
  // a toggle-mode release and does nothing.
  target.mode_value = Mode::Toggle;
  release();
  target.mode_value = Mode::Continuous;
  press();
  EXPECT_EQ(target.calls, (Calls{"set_recording(true)", "stop"}));
}

}  // namespace
}  // namespace deziv
