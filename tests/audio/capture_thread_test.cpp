/*
 * Runs the real capture thread over a fake input layer and checks what it opens, queues and
 * reports when devices are missing, lost, changed or back. CaptureRun gives the thread its
 * channels and shared state, waits for the ready message, and later reads back the log and level
 * events. The tests change the fake input from their own thread and then poll, because the capture
 * thread reacts in its own time. start() has to come before chunks are read, since it creates
 * their queue.
 */
#include "audio/capture_thread.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "base/stoppable_thread.hpp"
#include "support/fake_app_handle.hpp"
#include "support/fake_audio_input.hpp"

namespace deziv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = 20s;
constexpr const char* kDisconnected = "Microphone disconnected — reconnecting…";
constexpr const char* kOutage = "No microphone available — waiting to reconnect…";

// Tests the condition before the deadline, so one that already holds passes whatever the timeout.
// It runs on the calling thread while the capture thread works, so it must read only state that
// both may touch.
template <typename Condition>
bool eventually(Condition condition, Clock::duration timeout = kPatience) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// One capture thread on a fake input layer, with everything it is given
// kept at hand.
class CaptureRun {
 public:
  CaptureRun() = default;
  // The thread's lambda holds this, so the object has to stay at one address; deleting the copies
  // also leaves it without moves.
  CaptureRun(const CaptureRun&) = delete;
  CaptureRun& operator=(const CaptureRun&) = delete;

  // Starts the thread with this `device` setting and returns its ready
  // message.
  CaptureReady start(std::optional<std::string> device = std::nullopt) {
    // No lock is needed here, because the thread that shares these settings does not exist yet.
    // Once it runs, set_device() has to be used.
    shared->settings.device = std::move(device);
    auto [chunk_sender, chunk_receiver] = make_channel<AudioChunk>();
    chunks = std::move(chunk_receiver);
    auto [ready_sender, ready_receiver] = make_oneshot<CaptureReady>();
    // Both senders are moved, not copied, so the test keeps none. The check that the chunk queue
    // is closed after a stop depends on that.
    CaptureThreadParts parts{std::move(chunk_sender), std::move(ready_sender), shared, events,
                             input};
    // The wrapper exists to set ended_ once run_capture_thread has returned, which lets a test see
    // the thread finish without joining it.
    thread_ = StoppableThread([this, parts = std::move(parts)](std::stop_token stop) mutable {
      run_capture_thread(std::move(stop), std::move(parts));
      ended_ = true;
    });
    // The ready message carries the outcome of the first open, so after a successful start() the
    // tests can inspect opened() without polling.
    auto ready = ready_receiver.wait_for(kPatience);
    if (!ready) return fail("the capture thread sent no ready message");
    return std::move(*ready);
  }

  // Changes the `device` setting as the dictation object does.
  void set_device(std::optional<std::string> device) {
    // The device and its generation change under one lock, so a reader holding it cannot pair the
    // new device with the old number. The number rises even if the same device is set again.
    std::lock_guard lock(shared->settings_mutex);
    shared->settings.device = std::move(device);
    ++shared->device_generation;
  }

  // Only asks for the stop; the join is left to the destructor, so a test can time how long the
  // thread takes to end.
  void request_stop() { thread_.request_stop(); }
  bool ended() const { return ended_; }

  std::vector<std::string> logs() const {
    std::vector<std::string> lines;
    for (const Json& line : events->payloads("voice://log"))
      lines.push_back(line.get<std::string>());
    return lines;
  }
  std::size_t count_log(const std::string& line) const {
    const auto all = logs();
    return std::count(all.begin(), all.end(), line);
  }
  // Counts over the whole run, so a line logged earlier satisfies the wait at once. To wait for a
  // repeat, pass the total expected, as in 2 for a second outage.
  bool wait_for_log(const std::string& line, std::size_t times = 1) const {
    return eventually([&] { return count_log(line) >= times; });
  }
  // Log lines and level values in the order they were sent.
  std::vector<std::string> story() const {
    std::vector<std::string> told;
    // Other events are left out. A level is written as its JSON text, so a payload of 0.0 reads
    // "level 0.0".
    for (const auto& event : events->events()) {
      if (event.name == "voice://log") told.push_back(event.payload.get<std::string>());
      if (event.name == "voice://level") told.push_back("level " + event.payload.dump());
    }
    return told;
  }

  // The next chunk the thread queued, or nothing within the patience.
  std::optional<AudioChunk> next_chunk() { return chunks.recv_for(kPatience); }

  std::shared_ptr<CaptureShared> shared = std::make_shared<CaptureShared>();
  std::shared_ptr<testing::FakeAppHandle> events = std::make_shared<testing::FakeAppHandle>();
  std::shared_ptr<testing::FakeAudioInput> input = std::make_shared<testing::FakeAudioInput>();
  Receiver<AudioChunk> chunks;

 private:
  // Atomic because the capture thread writes it while the test polls it.
  std::atomic<bool> ended_{false};
  // Last, so that it is stopped and joined before anything it uses goes.
  StoppableThread thread_;
};

TEST(CaptureThread, FirstOpenFailureIsTheReadyMessageAndEndsTheThread) {
  struct Case {
    const char* name;
    std::function<void(testing::FakeAudioInput&)> setup;
    std::optional<std::string> device;
    std::string expected;
  };
  // A configured device that is missing leads to the default one, so with no default either the
  // error is the same as with no device at all.
  const std::vector<Case> cases{
      {"no device at all", [](auto& in) { in.set_present({}, std::nullopt); }, std::nullopt,
       "No microphone / input device found."},
      {"configured device missing and no default",
       [](auto& in) { in.set_present({"Other Mic"}, std::nullopt); }, "USB Mic",
       "No microphone / input device found."},
      {"configuration unreadable", [](auto& in) { in.fail_config("no parameters"); }, std::nullopt,
       "Couldn't read input config: no parameters"},
      {"32-bit integer samples",
       [](auto& in) {
         in.set_config({SampleFormat::I32, 2, 48000});
       },
       std::nullopt, "Unsupported sample format: I32"},
      {"64-bit float samples",
       [](auto& in) {
         in.set_config({SampleFormat::F64, 1, 48000});
       },
       std::nullopt, "Unsupported sample format: F64"},
      {"stream cannot be built", [](auto& in) { in.fail_open("device busy"); }, std::nullopt,
       "Couldn't open microphone: device busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureRun run;
    // The fake has to be arranged before start(), which already triggers the first open.
    c.setup(*run.input);
    const CaptureReady ready = run.start(c.device);
    ASSERT_FALSE(ready.ok());
    EXPECT_EQ(ready.error(), c.expected);
    // The thread ends by itself, with nothing left open and nothing logged.
    EXPECT_TRUE(eventually([&] { return run.ended(); }));
    EXPECT_EQ(run.input->live_streams(), 0u);
    EXPECT_TRUE(run.events->events().empty());
  }
}

TEST(CaptureThread, OpensTheDefaultInputAndQueuesMonoChunks) {
  CaptureRun run;
  run.input->set_config({SampleFormat::I16, 2, 44100});
  const CaptureReady ready = run.start();
  ASSERT_TRUE(ready.ok()) << ready.error();
  EXPECT_EQ(ready.value(), 44100u);
  EXPECT_EQ(run.shared->sample_rate.load(), 44100u);
  EXPECT_EQ(run.input->opened(), std::vector<std::string>{"default"});

  // Two stereo frames become two mono samples, each the mean of its pair: 0.5 and -0.5 give 0, and
  // twice 32767 / 32768 gives the same value again.
  ASSERT_TRUE(run.input->push(std::vector<std::int16_t>{16384, -16384, 32767, 32767}));
  const auto chunk = run.next_chunk();
  ASSERT_TRUE(chunk.has_value());
  EXPECT_EQ(*chunk, (AudioChunk{0.0f, 32767.0f / 32768.0f}));
  EXPECT_TRUE(run.events->events().empty());
}

TEST(CaptureThread, MissingConfiguredDeviceFallsBackSilentlyAndMovesWhenItAppears) {
  struct Case {
    const char* name;
    std::function<void(testing::FakeAudioInput&)> missing;
  };
  const std::vector<Case> cases{
      {"not in the list", [](auto& in) { in.set_devices({"default"}); }},
      {"the list cannot be read", [](auto& in) { in.fail_listing(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureRun run;
    c.missing(*run.input);
    ASSERT_TRUE(run.start("USB Mic").ok());
    EXPECT_EQ(run.input->opened(), std::vector<std::string>{"default"});

    // It keeps looking, and keeps the default stream while the device is
    // still missing.
    const int listings = run.input->listings();
    // A listing beyond the number just read shows that the thread looked again after settling on
    // the default, so the unchanged opened() below is a decision and not merely a thread that has
    // not woken yet.
    ASSERT_TRUE(eventually([&] { return run.input->listings() > listings; }));
    EXPECT_EQ(run.input->opened(), std::vector<std::string>{"default"});
    EXPECT_TRUE(run.events->events().empty());

    // Both ways of being missing are undone, so the same steps serve either case.
    run.input->fail_listing(false);
    run.input->set_devices({"default", "USB Mic"});
    ASSERT_TRUE(run.wait_for_log("Microphone reconnected: USB Mic."));
    EXPECT_EQ(run.input->opened(), (std::vector<std::string>{"default", "USB Mic"}));
    EXPECT_EQ(run.story(), std::vector<std::string>{"Microphone reconnected: USB Mic."});
    // The default stream must be closed after the move, not left running beside the new one.
    EXPECT_EQ(run.input->live_streams(), 1u);
  }
}

TEST(CaptureThread, LostStreamIsAnnouncedAndReopenedAtOnce) {
  CaptureRun run;
  ASSERT_TRUE(run.start().ok());

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(run.input->break_stream("device unplugged"));
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(stderr_text, "Zelvik Deziv audio stream error: device unplugged\n");

  ASSERT_TRUE(run.wait_for_log("Microphone reconnected: default."));
  EXPECT_EQ(run.story(), (std::vector<std::string>{kDisconnected, "level 0.0",
                                                   "Microphone reconnected: default."}));
  // The same name twice: the lost stream was replaced by a second open of the same device.
  EXPECT_EQ(run.input->opened(), (std::vector<std::string>{"default", "default"}));
  EXPECT_FALSE(run.shared->stream_error.load());

  // The new stream is the one that delivers.
  ASSERT_TRUE(run.input->push(std::vector<std::int16_t>{-16384}));
  const auto chunk = run.next_chunk();
  ASSERT_TRUE(chunk.has_value());
  // -16384 / 32768 is -0.5.
  EXPECT_EQ(*chunk, AudioChunk{-0.5f});
}

TEST(CaptureThread, OutageIsAnnouncedOnceAndRetriedUntilTheMicrophoneReturns) {
  CaptureRun run;
  ASSERT_TRUE(run.start().ok());

  ::testing::internal::CaptureStderr();
  // The device goes before the stream breaks. In the other order the thread could reopen it at
  // once, and there would be no outage.
  run.input->set_present({}, std::nullopt);
  ASSERT_TRUE(run.input->break_stream());
  ASSERT_TRUE(run.wait_for_log(kOutage));
  const int lookups = run.input->default_lookups();
  // Two more lookups show that the retries go on, while the story below still holds a single
  // outage line. The level is sent as zero twice, once with each message.
  ASSERT_TRUE(eventually([&] { return run.input->default_lookups() >= lookups + 2; }));
  EXPECT_EQ(run.story(),
            (std::vector<std::string>{kDisconnected, "level 0.0", kOutage, "level 0.0"}));

  run.input->set_present({"default"}, "default");
  ASSERT_TRUE(run.wait_for_log("Microphone reconnected: default."));
  EXPECT_EQ(run.count_log(kOutage), 1u);

  // A later outage is a new one, and is announced again.
  run.input->set_present({}, std::nullopt);
  ASSERT_TRUE(run.input->break_stream());
  ASSERT_TRUE(run.wait_for_log(kOutage, 2));
  ::testing::internal::GetCapturedStderr();
  // One for each broken stream; the retries in between add none.
  EXPECT_EQ(run.count_log(kDisconnected), 2u);
}

TEST(CaptureThread, ChangedDeviceSettingReopensOnTheNewDevice) {
  CaptureRun run;
  run.input->set_devices({"default", "USB Mic"});
  ASSERT_TRUE(run.start("USB Mic").ok());
  EXPECT_EQ(run.input->opened(), std::vector<std::string>{"USB Mic"});

  run.set_device(std::nullopt);
  // Waiting for this move keeps the two changes apart. Otherwise the thread might see only the
  // final setting, which is the one it started with.
  ASSERT_TRUE(run.wait_for_log("Microphone reconnected: default."));
  run.set_device("USB Mic");
  ASSERT_TRUE(run.wait_for_log("Microphone reconnected: USB Mic."));
  EXPECT_EQ(run.input->opened(), (std::vector<std::string>{"USB Mic", "default", "USB Mic"}));
  // A move by choice is told only by the reconnect line, with no disconnect message and no level
  // reset.
  EXPECT_EQ(run.story(), (std::vector<std::string>{"Microphone reconnected: default.",
                                                   "Microphone reconnected: USB Mic."}));
  EXPECT_EQ(run.input->live_streams(), 1u);
}

TEST(CaptureThread, StopEndsTheThreadAndClosesStreamAndQueue) {
  struct Case {
    const char* name;
    std::function<void(CaptureRun&)> then;
  };
  const std::vector<Case> cases{
      {"while the stream runs", [](CaptureRun&) {}},
      {"while waiting to retry",
       [](CaptureRun& run) {
         run.input->set_present({}, std::nullopt);
         ::testing::internal::CaptureStderr();
         run.input->break_stream();
         // The outage line shows that the reopening has failed, so the stop arrives while no
         // stream is open.
         run.wait_for_log(kOutage);
         ::testing::internal::GetCapturedStderr();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureRun run;
    ASSERT_TRUE(run.start().ok());
    c.then(run);
    run.request_stop();
    // Ten seconds, not the usual patience: a stop also has to cut short the wait between retries.
    EXPECT_TRUE(eventually([&] { return run.ended(); }, 10s));
    EXPECT_EQ(run.input->live_streams(), 0u);
    // Every sender of the chunk queue is gone with the thread and its stream.
    EXPECT_TRUE(run.chunks.closed());
  }
}

}  // namespace
}  // namespace deziv
