/*
 * Runs a CueWorker on its own thread, feeds it requests through a channel and compares the samples
 * a fake output heard with the same cues rendered here. Tests queue state changes, then send a
 * CueSync; its answer means everything queued earlier has been served, so heard samples, open
 * attempts and logs can be read. Previews carry a reply of their own. The fakes belong to the
 * fixture and outlive a worker, so a test can stop it, change the idle time or the other-audio
 * fake, and start another.
 */
#include "playback/cue_worker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "cues/render_cue_sounds.hpp"
#include "support/fake_app_handle.hpp"
#include "support/fake_audio_output.hpp"

namespace deziv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Records every treatment asked for, with what the device had heard by then.
class FakeOtherAudio : public OtherAudio {
 public:
  explicit FakeOtherAudio(std::shared_ptr<testing::FakeAudioOutput> output)
      : output_(std::move(output)) {}

  Result<void> treat(Ducking mode) override {
    std::lock_guard lock(mutex_);
    // The count of samples heard so far serves as a timestamp: it can be compared with the offsets
    // from heard_at(), and 0 means nothing had sounded yet.
    calls_.push_back({mode, output_->heard().size()});
    return {};
  }

  std::vector<std::pair<Ducking, std::size_t>> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::shared_ptr<testing::FakeAudioOutput> output_;
  mutable std::mutex mutex_;
  std::vector<std::pair<Ducking, std::size_t>> calls_;
};

// The condition is tried before the clock is read, so one that already holds succeeds even with a
// timeout of zero.
template <typename Condition>
bool wait_until(Condition condition, Clock::duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class CueWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { stop(); }

  // The worker is built here, on the test's thread, from the current members. Assigning
  // idle_close_ or other_audio_ later has no effect on it, so tests that change them call stop()
  // first and start() after.
  void start() {
    auto [sender, receiver] = make_channel<CueRequest>();
    sender_.emplace(std::move(sender));
    thread_ = StoppableThread(
        [worker = std::make_shared<CueWorker>(events_, output_, other_audio_, idle_close_),
         receiver = std::move(receiver)](std::stop_token stop) mutable {
          worker->run(std::move(receiver), std::move(stop));
        });
  }

  // May be called twice: a test that has already joined the thread leaves nothing for TearDown to
  // do.
  void stop() {
    if (!thread_.joinable()) return;
    // The sender must go before the join, because the closed channel is what lets the worker
    // finish; joining first would wait on a worker still expecting requests.
    sender_.reset();
    thread_.join();
  }

  // The style is fixed to Click, which is what start_cue() and stop_cue() render for comparison. A
  // failed ASSERT leaves just this helper, not the calling test.
  void state(bool active, bool play_cues = true, float volume = 1.0f,
             std::optional<std::string> device = std::nullopt, Ducking ducking = Ducking::Off) {
    ASSERT_TRUE(sender_->send(
        CueStateChanged{active, play_cues, volume, CueSound::Click, std::move(device), ducking}));
  }

  // Returns once the worker has served everything sent before.
  void sync() {
    auto [reply, answer] = make_oneshot<std::monostate>();
    ASSERT_TRUE(sender_->send(CueSync{std::move(reply)}));
    ASSERT_TRUE(answer.wait_for(30s).has_value());
  }

  // Uses EXPECT because ASSERT can't be used in a function that returns a value. A missing answer
  // becomes an ordinary failure after 30 s instead of a hang.
  Result<void> preview(float volume, CueSound style = CueSound::Click,
                       std::optional<std::string> device = std::nullopt) {
    auto [reply, answer] = make_oneshot<Result<void>>();
    EXPECT_TRUE(sender_->send(CuePreview{volume, style, std::move(device), std::move(reply)}));
    auto result = answer.wait_for(30s);
    if (!result) return fail("no answer");
    return *result;
  }

  // Renders in the channels and rate the fake output has at the time of the call, so the result
  // can be matched sample for sample with what was heard.
  std::vector<float> rendered(std::span<const CueAssetBytes> sounds, float volume = 1.0f) {
    const StreamFormat& c = output_->config;
    return render_cue_sounds(sounds, c.channels, c.sample_rate, volume).value().samples;
  }
  std::vector<float> start_cue() { return rendered(std::array{cue_start_sound(CueSound::Click)}); }
  std::vector<float> stop_cue() { return rendered(std::array{cue_stop_sound(CueSound::Click)}); }

  // Where each occurrence of `sound` starts in what the device heard.
  std::vector<std::size_t> heard_at(const std::vector<float>& sound) {
    const std::vector<float> heard = output_->heard();
    std::vector<std::size_t> found;
    // Finds exact matches that don't overlap: a 100-sample sound found at 40 is next searched for
    // from 140. The sound must not be empty, or the position would never advance.
    for (auto it = heard.begin();;) {
      it = std::search(it, heard.end(), sound.begin(), sound.end());
      if (it == heard.end()) return found;
      found.push_back(static_cast<std::size_t>(it - heard.begin()));
      it += static_cast<std::ptrdiff_t>(sound.size());
    }
  }

  std::vector<Json> logs() { return events_->payloads("voice://log"); }

  std::shared_ptr<testing::FakeAppHandle> events_ = std::make_shared<testing::FakeAppHandle>();
  std::shared_ptr<testing::FakeAudioOutput> output_ = std::make_shared<testing::FakeAudioOutput>();
  // Stays null unless a test sets it before start(), so the other tests run the worker with no
  // other audio to treat.
  std::shared_ptr<FakeOtherAudio> other_audio_;
  Clock::duration idle_close_ = kCueStreamIdleClose;
  std::optional<Sender<CueRequest>> sender_;
  StoppableThread thread_;
};

TEST_F(CueWorkerTest, StartThenStopPlayInFullAndInOrderBeforeSyncAnswers) {
  state(true);
  state(false);
  sync();
  const auto starts = heard_at(start_cue());
  const auto stops = heard_at(stop_cue());
  ASSERT_EQ(starts.size(), 1u);
  ASSERT_EQ(stops.size(), 1u);
  // If the start cue is 1000 samples long and begins at 0, the stop cue may begin at 1000 or
  // later. Silence between them is allowed, overlap is not.
  EXPECT_GE(stops[0], starts[0] + start_cue().size());
  // One stream serves both cues.
  EXPECT_EQ(output_->open_attempts(), std::vector<std::string>{"default"});
  EXPECT_TRUE(logs().empty());
}

TEST_F(CueWorkerTest, OnlyChangesOfTheActiveFlagPlay) {
  state(false);  // the first report of inactive: nothing to stop
  state(true);
  state(true, true, 0.5f);  // a settings change while recording
  sync();
  EXPECT_EQ(heard_at(start_cue()).size(), 1u);
  EXPECT_TRUE(heard_at(stop_cue()).empty());
}

TEST_F(CueWorkerTest, TheFlagIsTrackedWhileCuesAreOffOrSilent) {
  state(true, /*play_cues=*/false);
  state(true, true);  // turning cues on while recording plays no late start cue
  sync();
  // Neither request called for a sound, so not even a stream was opened.
  EXPECT_TRUE(output_->open_attempts().empty());
  state(false, true);
  state(true, true, 0.0f);  // volume zero: skipped, nothing reported
  sync();
  EXPECT_TRUE(heard_at(start_cue()).empty());
  // The one stop cue comes from state(false, true), which shows the worker knew it was active
  // although no start cue had played.
  EXPECT_EQ(heard_at(stop_cue()).size(), 1u);
  EXPECT_TRUE(logs().empty());
}

TEST_F(CueWorkerTest, PreviewPlaysStartGapAndStopWhateverPlayCuesSays) {
  // No sync is needed: requests are served in order, so the preview finds cues already turned off.
  state(true, /*play_cues=*/false);
  ASSERT_TRUE(preview(0.5f).ok());
  const auto preview_sounds = cue_preview_sounds(CueSound::Click);
  // The preview's sounds are rendered as one run of samples, so a single match proves their order
  // and the gap as well.
  EXPECT_EQ(heard_at(rendered(preview_sounds, 0.5f)).size(), 1u);
}

TEST_F(CueWorkerTest, PreviewAtVolumeZeroFailsWithoutOpeningAnything) {
  // A state change at volume zero is skipped quietly, but a preview has someone waiting for an
  // answer, so it gets an error.
  for (float volume : {0.0f, -0.2f}) {
    auto played = preview(volume);
    ASSERT_FALSE(played.ok());
    EXPECT_EQ(played.error(), "Cue volume is zero; raise Sound volume to hear the preview.");
  }
  EXPECT_TRUE(output_->open_attempts().empty());
}

TEST_F(CueWorkerTest, AFailedFirstAttemptIsRetriedOnANewStreamSilently) {
  output_->streams_failing_at_start = 1;
  state(true);
  sync();
  // Two attempts on the same device show that the retry opened a new stream rather than reusing
  // the failed one.
  EXPECT_EQ(output_->open_attempts(), (std::vector<std::string>{"default", "default"}));
  EXPECT_EQ(heard_at(start_cue()).size(), 1u);
  EXPECT_TRUE(logs().empty());
}

TEST_F(CueWorkerTest, OnlyTheSecondFailureIsReported) {
  output_->streams_failing_at_start = 2;
  state(true);
  sync();
  // Both streams failed and there was no third attempt, so the cue is given up after one retry.
  EXPECT_EQ(output_->open_attempts().size(), 2u);
  EXPECT_EQ(logs(),
            std::vector<Json>{"Recording cue: Audio output stopped responding; retrying the output "
                              "connection."});

  // A stream that fails after the whole cue was handed over: the cue is
  // played again from its start on a new stream, then reported.
  output_->fail_after_heard = rendered(cue_preview_sounds(CueSound::Click)).size();
  auto played = preview(1.0f);
  ASSERT_FALSE(played.ok());
  EXPECT_EQ(played.error(), "Audio output disconnected during the cue.");
}

TEST_F(CueWorkerTest, ChoosesTheNamedDeviceElseTheDefault) {
  output_->unopenable = {"broken"};
  output_->devices = {"default", "speakers", "broken"};
  ASSERT_TRUE(preview(1.0f, CueSound::Click, "speakers").ok());
  ASSERT_TRUE(preview(1.0f, CueSound::Click, "speakers").ok());  // stream reused
  ASSERT_TRUE(preview(1.0f, CueSound::Click, "gone").ok());      // missing: default
  ASSERT_TRUE(preview(1.0f, CueSound::Click, "broken").ok());    // won't open: default
  ASSERT_TRUE(preview(1.0f, CueSound::Click, "broken").ok());    // tried again
  // Five previews make six attempts: one for both on "speakers", one for "gone", which goes
  // straight to the default because it isn't listed, and two for each "broken", the device itself
  // and then the default.
  EXPECT_EQ(output_->open_attempts(), (std::vector<std::string>{"speakers", "default", "broken",
                                                                "default", "broken", "default"}));
}

TEST_F(CueWorkerTest, ReportsWhenNothingCanPlay) {
  // With no default either, the missing "gone" has nothing to fall back to.
  output_->default_device = std::nullopt;
  auto played = preview(1.0f, CueSound::Click, "gone");
  ASSERT_FALSE(played.ok());
  EXPECT_EQ(played.error(),
            "No audio output is available. Connect speakers or a headset and try again.");

  output_->default_device = "default";
  output_->config.format = SampleFormat::U8;
  played = preview(1.0f);
  ASSERT_FALSE(played.ok());
  EXPECT_EQ(played.error(), "Unsupported cue output format: U8");
}

TEST_F(CueWorkerTest, EndsWhenEverySenderIsGone) {
  state(true);
  stop();  // joins: the queued cue was served, then the worker ended
  EXPECT_EQ(heard_at(start_cue()).size(), 1u);
}

TEST_F(CueWorkerTest, EndsWhenAskedToStopAfterServingWhatWasQueued) {
  state(true);
  // Here the stop token ends the worker, not a closed channel, and the cue queued before it must
  // still play.
  thread_.stop_and_join();  // a sender is still there
  EXPECT_EQ(heard_at(start_cue()).size(), 1u);
  // The receiver went with the worker, so sending reports false instead of queueing a request that
  // nobody would serve.
  EXPECT_FALSE(sender_->send(CueSync{}));
}

TEST_F(CueWorkerTest, ClosesTheStreamOnceIdleWhileDictationIsOffAndReopensForTheNextCue) {
  // SetUp has already started a worker with the normal idle time, so it is replaced by one with
  // 300 ms.
  stop();
  idle_close_ = 300ms;
  start();

  state(true);
  sync();
  ASSERT_EQ(output_->open_streams(), 1);
  // Active dictation keeps the stream open however long the pause, for a
  // stop cue without delay.
  std::this_thread::sleep_for(900ms);
  EXPECT_EQ(output_->open_streams(), 1);

  state(false);
  sync();
  const auto stop_heard = Clock::now();
  ASSERT_TRUE(wait_until([&] { return output_->open_streams() == 0; }, 20s));
  // The bound is a little under 300 ms because the idle time may begin before this thread takes
  // its own reading after the sync.
  EXPECT_GE(Clock::now() - stop_heard, 250ms);

  ASSERT_TRUE(preview(1.0f).ok());
  EXPECT_EQ(output_->open_streams(), 1);
  // The stop cue, then the preview's own on the reopened stream.
  EXPECT_EQ(heard_at(stop_cue()).size(), 2u);
  ASSERT_TRUE(wait_until([&] { return output_->open_streams() == 0; }, 20s));
  EXPECT_TRUE(logs().empty());
}

TEST_F(CueWorkerTest, TreatsOtherAudioWhileActiveAndGivesItBackAfterTheStopCue) {
  stop();
  other_audio_ = std::make_shared<FakeOtherAudio>(output_);
  start();

  state(true, true, 1.0f, std::nullopt, Ducking::Duck);
  sync();
  // Switched while recording, then off while still recording, then back.
  state(true, true, 1.0f, std::nullopt, Ducking::Mute);
  state(true, true, 1.0f, std::nullopt, Ducking::Off);
  state(true, true, 1.0f, std::nullopt, Ducking::Mute);
  state(false, true, 1.0f, std::nullopt, Ducking::Mute);
  sync();

  const auto calls = other_audio_->calls();
  ASSERT_EQ(calls.size(), 5u);
  // One call for each change of mode. The last is Off although its request says Mute, because the
  // active flag is false by then.
  const std::vector<Ducking> modes{Ducking::Duck, Ducking::Mute, Ducking::Off, Ducking::Mute,
                                   Ducking::Off};
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].first, modes[i]) << i;
  // Treated before the start cue sounded; given back once the stop cue was
  // heard.
  EXPECT_EQ(calls[0].second, 0u);
  const auto stop_at = heard_at(stop_cue());
  ASSERT_EQ(stop_at.size(), 1u);
  // The count at the last call must cover the whole stop cue: one of 500 samples starting at 2000
  // allows 2500 or more. Giving back sooner would let other audio sound over the cue.
  EXPECT_GE(calls[4].second, stop_at[0] + stop_cue().size());
}

}  // namespace
}  // namespace deziv
