// The dictation controller over a fake engine and a microphone in memory:
// arming and disarming, the hotkey's rules per mode, a start that fails and
// an engine that ends by itself.

#include "audio/dictation.hpp"
#include "audio/dictation_actions.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audio/text_delivery.hpp"
#include "fake_text_output.hpp"
#include "models/catalog.hpp"
#include "support/fake_app_handle.hpp"
#include "support/fake_audio_input.hpp"
#include "support/fake_speech_engine.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace deziv {
namespace {

using namespace std::chrono_literals;
using testing::FakeAppHandle;
using testing::FakeAudioInput;
using testing::FakeSpeechEngine;

// Linux lists one entry per thread of the process in this folder. Comparing the count before and
// after a call shows whether the call left a thread behind.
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

// Polls until the condition holds. After ten seconds it returns false, so that the caller's ASSERT
// fails instead of the test hanging. The condition is tried before the deadline is looked at, so
// one that already holds returns at once.
template <typename Condition>
bool wait_for(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A joined thread is listed in /proc/self/task for a moment after its join
// has returned, while the kernel finishes its exit; one that lives on stays.
bool threads_back_to(std::size_t count) {
  return wait_for([&] { return thread_count() == count; });
}

// The default settings name base.en and the temporary data folder starts empty, so a start without
// `download()` ends in this message.
const char* const kNoModel =
    "Model 'base.en' isn't downloaded yet — pick a model and download it first.";

// Joins the real Dictation and Capture to a fake app, engine and microphone, and keeps the
// receiving end of the job channel so that a test can take finished phrases itself. The order of
// the fields matters: the environment variable needs the folder's path, and both must be in place
// before the controller is built. Destruction runs the other way, so `dictation_` lets go of its
// collaborators before the fixture does.
class DictationTest : public ::testing::Test {
 protected:
  DictationTest() {
    auto [sender, receiver] = make_channel<TranscriptionJob>();
    jobs_ = std::move(receiver);
    // Mono 16-bit samples at 16 kHz, so 160 samples make a delivery of 10 ms.
    input_->set_config(StreamFormat{SampleFormat::I16, 1, 16000});
    // Controller and capture get the same `shared_`, so the flags a test reads or sets are the
    // ones both work with.
    dictation_ = Dictation::create(app_, engine_, shared_, nullptr,
                                   std::make_shared<Capture>(app_, shared_, std::move(sender), input_));
  }

  void set_mode(Mode mode) {
    // Starts from the current settings, so that only the mode changes.
    Config config = dictation_->settings();
    config.mode = mode;
    dictation_->set_config(config);
  }
  // Puts a model file of the catalog in the temporary data folder.
  void download(std::string_view id) {
    // Asks `model_path` for the place instead of building it here, so the file lies where the
    // catalog expects it under the temporary folder.
    auto path = model_path(id);
    ASSERT_TRUE(path.ok()) << path.error();
    std::filesystem::create_directories(path.value().parent_path());
    // The unnamed stream is closed at the end of the statement, so the file is complete before the
    // test goes on.
    std::ofstream(path.value()) << "model";
  }
  void arm() {
    ASSERT_TRUE(dictation_->arm().ok());
    // Drops the events of arming, so that later counts cover only what the test does next.
    app_->clear();
  }
  void press() { dictation_->on_hotkey(KeyState::Pressed); }
  void release() { dictation_->on_hotkey(KeyState::Released); }
  std::size_t statuses() const { return app_->payloads("voice://status").size(); }

  testing::TempDir data_home_;
  testing::ScopedEnv xdg_data_home_{"XDG_DATA_HOME", data_home_.path().string()};
  std::shared_ptr<FakeAppHandle> app_ = std::make_shared<FakeAppHandle>();
  std::shared_ptr<FakeAudioInput> input_ = std::make_shared<FakeAudioInput>();
  std::shared_ptr<FakeSpeechEngine> engine_ = std::make_shared<FakeSpeechEngine>();
  std::shared_ptr<CaptureShared> shared_ = std::make_shared<CaptureShared>();
  Receiver<TranscriptionJob> jobs_;
  std::shared_ptr<Dictation> dictation_;
};

TEST_F(DictationTest, AFailedStartLeavesNoThreadAndStaysDisarmed) {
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
    auto started = dictation_->arm();
    ASSERT_FALSE(started.ok()) << c.name;
    EXPECT_EQ(started.error(), c.error);
    EXPECT_TRUE(threads_back_to(threads)) << c.name << ": " << thread_count() << " threads";
    EXPECT_FALSE(shared_->armed);
    EXPECT_TRUE(app_->payloads("voice://status").empty()) << c.name;
    input_->set_present({"default"}, "default");
    input_->fail_open("");
  }
}

TEST_F(DictationTest, ArmsOnceRecordsAPhraseAndDisarmsWithEveryThreadJoined) {
  const std::size_t threads = thread_count();
  ASSERT_TRUE(dictation_->arm().ok());
  EXPECT_TRUE(shared_->armed);
  ASSERT_TRUE(dictation_->arm().ok());  // already armed: nothing happens
  EXPECT_EQ(input_->live_streams(), 1u);
  auto statuses = app_->payloads("voice://status");
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0]["armed"], true);

  dictation_->set_recording(true);
  // Half a second at 16 kHz in deliveries of 10 ms, paced like a microphone:
  // the processing thread reads the recording flag as it takes each chunk.
  // The phrase ends with the first delivery it takes after recording stops.
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(input_->push(std::vector<std::int16_t>(160, 8000)));
    std::this_thread::sleep_for(10ms);
  }
  auto delivered_after_stop = [&] {
    dictation_->set_recording(false);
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

  dictation_->stop();
  EXPECT_FALSE(shared_->armed);
  EXPECT_EQ(input_->live_streams(), 0u);
  EXPECT_TRUE(threads_back_to(threads)) << thread_count() << " threads";
  EXPECT_EQ(app_->payloads("voice://status").back()["armed"], false);
}

TEST_F(DictationTest, RecordingSwitchesDoNothingWhileDisarmed) {
  dictation_->set_recording(true);
  dictation_->toggle_recording();
  EXPECT_FALSE(shared_->recording);
  EXPECT_TRUE(app_->events().empty());
}

TEST_F(DictationTest, PushToTalkRecordsWhileHeldOnlyWhenArmed) {
  set_mode(Mode::PushToTalk);
  press();
  release();
  EXPECT_FALSE(shared_->recording);
  // No event at all: a key stroke while disarmed neither reports a status nor logs a line.
  EXPECT_TRUE(app_->events().empty());

  arm();
  press();
  EXPECT_TRUE(shared_->recording);
  EXPECT_EQ(statuses(), 1u);
  release();
  EXPECT_FALSE(shared_->recording);
  EXPECT_EQ(statuses(), 2u);
}

TEST_F(DictationTest, ToggleStartsAndEndsAPhraseOnPressesAndIgnoresReleases) {
  set_mode(Mode::Toggle);
  arm();
  press();
  EXPECT_TRUE(shared_->recording);
  release();
  EXPECT_TRUE(shared_->recording);
  // Still one status, from the press: the ignored release announces nothing.
  EXPECT_EQ(statuses(), 1u);
  press();
  EXPECT_FALSE(shared_->recording);
  EXPECT_EQ(statuses(), 2u);
}

TEST_F(DictationTest, ContinuousPressStartsTheEngineAndTheMicrophoneAndTheNextPressDisarms) {
  set_mode(Mode::Continuous);
  download("base.en");
  press();
  release();
  // One start for a press and its release: in this mode the release does nothing.
  EXPECT_EQ(engine_->started_models(), std::vector<std::string>{"base.en"});
  EXPECT_TRUE(shared_->armed);
  EXPECT_TRUE(app_->payloads("voice://log").empty());

  // Sets the recording flag so that the next press has to clear both flags, which it does with a
  // single status.
  dictation_->set_recording(true);  // a phrase is being collected
  app_->clear();
  press();
  EXPECT_FALSE(shared_->armed);
  EXPECT_FALSE(shared_->recording);
  EXPECT_EQ(statuses(), 1u);
  EXPECT_TRUE(app_->payloads("voice://log").empty());
  EXPECT_EQ(input_->live_streams(), 0u);
}

TEST_F(DictationTest, AContinuousStartThatFailsIsOneLogLineAndTheNextPressTriesAgain) {
  set_mode(Mode::Continuous);
  // Without a model, and then with an engine that refuses to start.
  press();
  release();
  EXPECT_EQ(app_->payloads("voice://log"), std::vector<Json>{Json(kNoModel)});
  press();
  // The second press logs the same line again, which shows that a failed start leaves dictation
  // off: the press is taken as another start, not as a disarm.
  EXPECT_EQ(app_->payloads("voice://log"), (std::vector<Json>{Json(kNoModel), Json(kNoModel)}));
  EXPECT_TRUE(engine_->started_models().empty());

  download("base.en");
  // With the model file in place the start gets as far as the engine, so this time the message is
  // the engine's.
  engine_->fail_start("The speech engine stopped while loading the model.");
  app_->clear();
  press();
  EXPECT_EQ(app_->payloads("voice://log"),
            std::vector<Json>{Json("The speech engine stopped while loading the model.")});
  // The log line is the only event; dictation was off before and still is, so no status is sent.
  EXPECT_EQ(app_->events().size(), 1u);
  EXPECT_FALSE(shared_->armed);
  EXPECT_EQ(input_->live_streams(), 0u);
  EXPECT_EQ(statuses(), 0u);
}

TEST_F(DictationTest, TheModeIsReadAtEachEvent) {
  arm();
  set_mode(Mode::PushToTalk);
  press();
  EXPECT_TRUE(shared_->recording);
  // The user switches to toggle while holding the key: the release is then
  // a toggle-mode release and does nothing.
  set_mode(Mode::Toggle);
  release();
  EXPECT_TRUE(shared_->recording);
  set_mode(Mode::Continuous);
  press();
  // Continuous mode disarms on a press however dictation was armed, here by a direct `arm()` call
  // and with a recording still on.
  EXPECT_FALSE(shared_->armed);
}

TEST_F(DictationTest, ArmingDisarmingAndRecordingFromThreeThreadsLeaveNoFlagWithoutItsThreads) {
  std::atomic<bool> done = false;
  // The step is copied into the thread, because the parameter is gone once this lambda returns.
  // `done` can be held by reference, since all three threads are joined before it goes out of
  // scope.
  auto hammer = [&](auto step) {
    return std::thread([&, step] {
      while (!done) step();
    });
  };
  std::thread arming = hammer([&] { (void)dictation_->arm(); });
  std::thread disarming = hammer([&] { dictation_->stop(); });
  // This thread only ever switches recording on, so a flag set too late during a disarm would not
  // be cleared by it and would still show at the end.
  std::thread recording = hammer([&] { dictation_->set_recording(true); });
  std::this_thread::sleep_for(1500ms);
  done = true;
  arming.join();
  disarming.join();
  recording.join();

  // Quiet now: the flags must match what runs.
  EXPECT_FALSE(shared_->recording && !shared_->armed) << "recording while disarmed";
  // Whether dictation ends up armed depends on which call came last. The test therefore checks
  // that flag and stream agree, not which state they are in.
  EXPECT_EQ(input_->live_streams(), shared_->armed ? 1u : 0u);
}

TEST_F(DictationTest, AfterCloseNothingArmsItAgain) {
  set_mode(Mode::Continuous);
  download("base.en");
  ASSERT_TRUE(dictation_->arm().ok());
  dictation_->close();
  EXPECT_FALSE(shared_->armed);
  // A start that was under way when the program began to quit.
  EXPECT_FALSE(dictation_->start().ok());
  // In continuous mode a press while disarmed is a start, so this tries the hotkey's way in after
  // the direct one.
  press();
  EXPECT_FALSE(shared_->armed);
  EXPECT_EQ(input_->live_streams(), 0u);
}

TEST_F(DictationTest, AStartWhoseServerHasEndedAgainFailsAndLeavesDictationOff) {
  download("base.en");
  // The model is there and the engine does start; it is gone again before dictation is ready, so
  // `start()` has to notice the end itself.
  engine_->end_after_start();

  auto started = dictation_->start();

  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "The speech engine stopped while dictation was starting — try again.");
  EXPECT_FALSE(shared_->armed);
  EXPECT_EQ(input_->live_streams(), 0u);
  // Looks at the last status only: whatever was announced on the way, the pages must end up with
  // dictation off.
  EXPECT_EQ(app_->payloads("voice://status").back()["armed"], false);
}

TEST_F(DictationTest, LaunchActionsActAsTheHotkeyInEachModeOrAsThePowerButton) {
  download("base.en");
  using A = DictationAction;
  struct Step {
    A action;
    bool armed;
    bool recording;
  };
  struct Case {
    Mode mode;
    bool armed_first;
    std::vector<Step> steps;
  };
  // The steps of a case build on each other. In toggle and push-to-talk the flag that changes is
  // `recording`, while in continuous mode one Toggle arms and the next disarms. A second Start
  // leaves an armed session as it is instead of switching it off.
  for (const Case& c : {
           Case{Mode::Toggle, true, {{A::Toggle, true, true}, {A::Toggle, true, false}}},
           // A stroke would record nothing: toggle starts and ends the phrase.
           Case{Mode::PushToTalk, true, {{A::Toggle, true, true}, {A::Toggle, true, false}}},
           Case{Mode::PushToTalk, true,
                {{A::PttPress, true, true}, {A::PttRelease, true, false}}},
           Case{Mode::Continuous, false, {{A::Toggle, true, false}, {A::Toggle, false, false}}},
           Case{Mode::Toggle, false,
                {{A::Start, true, false}, {A::Start, true, false}, {A::Stop, false, false}}},
       }) {
    set_mode(c.mode);
    if (c.armed_first) arm();
    for (const Step& step : c.steps) {
      perform_dictation_action(*dictation_, *app_, step.action);
      EXPECT_EQ(shared_->armed, step.armed) << static_cast<int>(c.mode);
      EXPECT_EQ(shared_->recording, step.recording) << static_cast<int>(c.mode);
    }
    // Returns to disarmed, since the next case may expect to begin that way.
    dictation_->stop();
  }
  EXPECT_TRUE(app_->payloads("voice://log").empty());
}

TEST_F(DictationTest, QueuedLaunchActionsRunInTurnAndAFailedStartIsLogged) {
  set_mode(Mode::PushToTalk);
  DictationActionQueue queue(dictation_, app_);
  queue.push(DictationAction::Start);
  // The queue carries out actions on its own thread, so the outcome has to be waited for.
  ASSERT_TRUE(wait_for([&] { return !app_->payloads("voice://log").empty(); }));
  EXPECT_EQ(app_->payloads("voice://log"), std::vector<Json>{Json(kNoModel)});

  download("base.en");
  queue.push(DictationAction::Start);
  queue.push(DictationAction::PttPress);
  queue.push(DictationAction::PttRelease);
  queue.push(DictationAction::PttPress);
  ASSERT_TRUE(wait_for([&] { return shared_->recording.load(); }));
  queue.stop();
  queue.push(DictationAction::Stop);  // dropped: the queue has stopped
  // Still armed: the late Stop was not carried out, and stopping the queue does not disarm
  // dictation by itself.
  EXPECT_TRUE(shared_->armed);
}

// Dictation is never armed in this test, so each way of turning it off has to end the typing even
// when there is no session to disarm.
TEST_F(DictationTest, TurningDictationOffEndsTheTypingInProgressAndQuittingAllLaterTyping) {
  Config settings;
  settings.output = OutputMode::Type;
  std::string long_text;
  while (long_text.size() < 1900) long_text += "Hello. ";
  struct Case {
    const char* name;
    std::function<void(Dictation&)> turn_off;
    bool later_text_typed;
  };
  // Quitting last: it stays closed.
  for (const Case& c : {
           Case{"stop_listening", [](Dictation& d) { d.stop(); }, true},
           Case{"stop_engine", [](Dictation& d) { d.stop_engine(); }, true},
           Case{"quit", [](Dictation& d) { d.close(); }, false},
       }) {
    testing::FakeTextOutput output;
    // From another thread, as the commands and the exit handler do it, in
    // the middle of the text.
    output.after_key = [&](std::size_t typed) {
      // Fires after the fifth character, the end of "Hello", so typing must break off there. The
      // join holds up the typing until `turn_off` has returned; a `turn_off` that waited for the
      // typing to finish would therefore hang here.
      if (typed == 5) std::thread([&] { c.turn_off(*dictation_); }).join();
    };
    finish_transcript(*app_, output, long_text, settings, shared_->typing.next_text());
    EXPECT_EQ(output.actions(), std::vector<std::string>{"type Hello"}) << c.name;

    output.after_key = nullptr;
    // A new `next_text()` for each transcript: stopping ends the text in progress but lets the
    // next one through, while closing refuses that one too.
    finish_transcript(*app_, output, "Next.", settings, shared_->typing.next_text());
    std::vector<std::string> expected{"type Hello"};
    if (c.later_text_typed) expected.push_back("type Next.");
    EXPECT_EQ(output.actions(), expected) << c.name;
  }
}

TEST_F(DictationTest, AnEngineThatEndsByItselfReportsTheStatusThenDisarms) {
  download("base.en");
  ASSERT_TRUE(dictation_->start().ok());
  dictation_->set_recording(true);
  app_->clear();

  engine_->end_by_itself();
  auto statuses = app_->payloads("voice://status");
  // At least two, as the test fixes only the first and the last status and leaves room for others
  // between them.
  ASSERT_GE(statuses.size(), 2u);
  // The pages hear of the engine at once, before the stop cue is waited for.
  EXPECT_EQ(statuses.front()["engineRunning"], false);
  EXPECT_EQ(statuses.front()["armed"], true);
  EXPECT_EQ(statuses.back()["armed"], false);
  EXPECT_FALSE(shared_->recording);
  EXPECT_EQ(input_->live_streams(), 0u);

  // While disarmed, an end changes nothing but the status.
  app_->clear();
  engine_->end_by_itself();
  // One status, for the engine; a disarm would have added a second.
  EXPECT_EQ(app_->payloads("voice://status").size(), 1u);
}

}  // namespace
}  // namespace deziv
