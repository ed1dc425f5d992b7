/*
 * Drives the cue output callback by hand, without an audio device. The rig puts sounds into the
 * callback's queue, then calls it with buffers of a chosen sample format and latency and returns
 * what was written. The tests check the converted samples, each sound's done flag and the drain
 * estimate, which the callback stores in an atomic shared with the rig.
 */
#include "playback/cue_output_callback.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace deziv {
namespace {

using namespace std::chrono_literals;

struct CallbackRig {
  // drain is declared below but has a default initializer, so it is already set when this body
  // hands it to the callback.
  explicit CallbackRig(std::uint32_t rate = 48000, std::uint16_t channels = 2) {
    auto [tx, rx] = make_sound_queue<std::shared_ptr<QueuedSound>>();
    sender.emplace(std::move(tx));
    callback.emplace(std::move(rx), rate, channels, drain);
  }

  std::shared_ptr<QueuedSound> queue(std::vector<float> samples) {
    auto sound = std::make_shared<QueuedSound>(std::move(samples));
    sender->send(sound);
    return sound;
  }

  template <typename T>
  std::vector<T> pull(std::size_t samples, SampleFormat format,
                      std::optional<std::chrono::steady_clock::duration> latency = 0ms) {
    // Prefilled with 123 so that a sample the callback leaves untouched shows up instead of
    // passing for silence.
    std::vector<T> out(samples, T{123});
    OutputBuffer buffer{out.data(), samples, format, std::chrono::steady_clock::time_point{}, {}};
    // Without a latency, playback_time stays unset, which is how a device that reports none
    // appears to the callback.
    if (latency) buffer.playback_time = buffer.callback_time + *latency;
    (*callback)(buffer);
    return out;
  }

  std::shared_ptr<std::atomic<std::uint64_t>> drain =
      std::make_shared<std::atomic<std::uint64_t>>(kDefaultLatencyUs);
  std::optional<SoundSender> sender;
  std::optional<CueOutputCallback> callback;
};

TEST(CueOutputCallback, SilenceMatchesTheFormat) {
  CallbackRig rig;
  // Unsigned formats are silent at the middle of their range; zero would be the lowest level.
  EXPECT_EQ(rig.pull<std::uint16_t>(4, SampleFormat::U16), std::vector<std::uint16_t>(4, 0x8000));
  EXPECT_EQ(rig.pull<std::uint32_t>(4, SampleFormat::U32),
            std::vector<std::uint32_t>(4, 0x80000000u));
  EXPECT_EQ(rig.pull<std::int16_t>(4, SampleFormat::I16), std::vector<std::int16_t>(4, 0));
  EXPECT_EQ(rig.pull<double>(4, SampleFormat::F64), std::vector<double>(4, 0.0));
}

TEST(CueOutputCallback, ConvertsTruncatingAndClamping) {
  // For I16 each value is scaled by 32768: 0.5 gives 16384, 1.0 gives 32768 and is clamped to
  // 32767, and 0.00002 gives about 0.66, cut to 0 on either side of zero. Unsigned results are
  // shifted by half the range, so -0.75 becomes -24576 + 32768 = 8192.
  const std::vector<float> in{0.5f, -1.0f, 1.0f, 0.00002f, -0.00002f, -0.75f};
  CallbackRig rig;
  rig.queue(in);
  EXPECT_EQ(rig.pull<std::int16_t>(6, SampleFormat::I16),
            (std::vector<std::int16_t>{16384, -32768, 32767, 0, 0, -24576}));
  rig.queue(in);
  EXPECT_EQ(rig.pull<std::uint16_t>(6, SampleFormat::U16),
            (std::vector<std::uint16_t>{49152, 0, 65535, 32768, 32768, 8192}));
  rig.queue(in);
  EXPECT_EQ(rig.pull<std::int32_t>(6, SampleFormat::I32),
            (std::vector<std::int32_t>{1 << 30, INT32_MIN, INT32_MAX, 42949, -42949, -1610612736}));
  rig.queue(in);
  EXPECT_EQ(rig.pull<std::uint32_t>(6, SampleFormat::U32),
            (std::vector<std::uint32_t>{0xC0000000u, 0u, 0xFFFFFFFFu, 0x80000000u + 42949,
                                        0x80000000u - 42949, 0x20000000u}));
  rig.queue(in);
  EXPECT_EQ(rig.pull<float>(6, SampleFormat::F32), in);
  rig.queue(in);
  EXPECT_EQ(rig.pull<double>(6, SampleFormat::F64), std::vector<double>(in.begin(), in.end()));
}

TEST(CueOutputCallback, ASoundSpansBuffersAndTheNextStartsWithAFreshBuffer) {
  CallbackRig rig;
  auto first = rig.queue({1, 2, 3, 4, 5, 6});
  auto second = rig.queue({7, 8});
  EXPECT_EQ(rig.pull<float>(4, SampleFormat::F32), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_FALSE(first->done);
  // The two samples left of the first sound are followed by silence, although 7 and 8 are already
  // queued.
  EXPECT_EQ(rig.pull<float>(4, SampleFormat::F32), (std::vector<float>{5, 6, 0, 0}));
  EXPECT_TRUE(first->done);
  EXPECT_FALSE(second->done);
  EXPECT_EQ(rig.pull<float>(4, SampleFormat::F32), (std::vector<float>{7, 8, 0, 0}));
  EXPECT_TRUE(second->done);
  EXPECT_EQ(rig.pull<float>(4, SampleFormat::F32), (std::vector<float>{0, 0, 0, 0}));
}

TEST(CueOutputCallback, DrainEstimateCoversLatencyAndBuffer) {
  // Worked through: 0 + 10 + 20 = 30 ms is raised to 150, 500 + 30 gives 530, 5030 is cut to 2000,
  // and the assumed 150 + 30 gives 180.
  struct Case {
    std::optional<std::chrono::steady_clock::duration> latency;
    std::uint64_t expected_us;
  };
  // 960 samples at 48000 Hz stereo are 10 ms; 20 ms of slack on top.
  const Case cases[] = {
      {0ms, 150'000},           // raised to the minimum
      {500ms, 530'000},         // latency + buffer + slack
      {5s, 2'000'000},          // capped
      {std::nullopt, 180'000},  // unknown: 150 ms assumed
      {-10ms, 180'000},         // heard before called: 150 ms assumed
  };
  for (const Case& c : cases) {
    // A new rig for each case, so that no estimate carries over from the previous one.
    CallbackRig rig;
    rig.pull<float>(960, SampleFormat::F32, c.latency);
    EXPECT_EQ(rig.drain->load(), c.expected_us);
  }
}

}  // namespace
}  // namespace deziv
