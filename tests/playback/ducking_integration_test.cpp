// Other applications' audio on the test PulseAudio daemon, muted or lowered
// while dictation is active and given back after: paplay plays the part of
// the other application.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "playback/pulse_ducking.hpp"
#include "pulse_harness.hpp"
#include "sink_inputs.hpp"
#include "sound/pulse_output.hpp"
#include "support/temp_dir.hpp"

namespace deziv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::Player;
using testing::SinkInput;

// PulseAudio's raw volume for 100 %; the volumes in these tests are on this scale.
constexpr std::uint32_t kFull = 65536;

// The daemon applies changes in its own time, so tests poll for a state. False means the time ran
// out.
template <typename Condition>
bool wait_until(Condition condition, Clock::duration timeout = 20s) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Allows half a percent of full volume, about 327 steps: for 45875 * 0.2 = 9175, values from 8848
// to 9502 pass. The cast comes before the subtraction because unsigned values would wrap below
// zero.
bool near(std::uint32_t value, double wanted) {
  return std::abs(static_cast<double>(value) - wanted) <= kFull / 200.0;
}

// Whether the player's stream has `volume` on every channel (within
// rounding) and the given mute.
bool stream_is(const Player& player, double volume, bool muted) {
  const auto stream = player.stream();
  // A stream without channels counts as no match; otherwise the loop below would accept it without
  // comparing anything.
  if (!stream || stream->muted != muted || stream->volume.empty()) return false;
  for (std::uint32_t channel : stream->volume) {
    if (!near(channel, volume)) return false;
  }
  return true;
}

// Takes a raw volume, not a percentage, and returns once the daemon reports it, so that later
// steps don't start from the old value. The mute must stay as it was.
void set_volume(const Player& player, std::uint32_t volume) {
  const auto stream = player.stream();
  ASSERT_TRUE(stream.has_value());
  ASSERT_EQ(std::system(("pactl set-sink-input-volume " + std::to_string(stream->index) + " " +
                         std::to_string(volume))
                            .c_str()),
            0);
  ASSERT_TRUE(wait_until([&] { return stream_is(player, volume, stream->muted); }));
}

void set_mute(const Player& player, bool muted) {
  const auto stream = player.stream();
  ASSERT_TRUE(stream.has_value());
  ASSERT_EQ(std::system(("pactl set-sink-input-mute " + std::to_string(stream->index) + " " +
                         (muted ? "1" : "0"))
                            .c_str()),
            0);
  // Compares just the mute, so it works at whatever volume the stream has.
  ASSERT_TRUE(wait_until([&] { return player.stream() && player.stream()->muted == muted; }));
}

// Each test gets its own directory, tone, record and server connection, so a record left by one
// can't be restored by another.
class DuckingIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(testing::use_pulse_harness(), "");
    // A quiet tone long enough for every test.
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 '" + tone_.string() +
                           "' synth 300 sine 440 vol 0.05")
                              .c_str()),
              0);
  }

  // A player whose stream has shown up, at full volume.
  std::unique_ptr<Player> play() {
    auto player = std::make_unique<Player>(tone_.string());
    // The checks are EXPECTs because a function returning a value can't use ASSERT; the player is
    // returned even when they fail.
    EXPECT_GT(player->pid(), 0);
    EXPECT_TRUE(wait_until([&] { return player->stream().has_value(); }))
        << "paplay's stream never showed up";
    return player;
  }

  testing::TempDir dir_;
  // This path and the next are built from dir_, which therefore has to be declared before them.
  std::filesystem::path tone_ = dir_.path() / "tone.wav";
  // The fixture doesn't create the "runtime" directory, yet the tests expect the record to appear
  // in it while streams are treated.
  std::filesystem::path record_ = dir_.path() / "runtime" / "ducked-streams.json";
  std::shared_ptr<PulseServer> server_ = std::make_shared<PulseServer>("deziv-tests");
};

TEST_F(DuckingIntegration, DuckLowersOtherStreamsToAFifthAndGivesBackExactlyWhatEachHad) {
  auto quiet = play();
  set_volume(*quiet, 45875);  // 70 %
  auto loud = play();

  // Our own cue stream stays as it is.
  PulseOutput output(server_);
  auto cue_stream = output.open_output_stream(
      kServerDefaultDevice, StreamFormat{SampleFormat::F32, 2, 48000},
      [](const OutputBuffer& buffer) { std::fill_n(static_cast<float*>(buffer.data), buffer.samples, 0.0f); },
      [](const std::string&) {});
  ASSERT_TRUE(cue_stream.ok()) << cue_stream.error();
  // The cue stream is played by this process, so it is found by our own pid. It must exist before
  // treatment starts, or leaving it alone would prove nothing.
  ASSERT_TRUE(wait_until([] { return testing::sink_input_of(getpid()).has_value(); }));

  PulseDucking ducking(server_, record_);
  ASSERT_TRUE(ducking.treat(Ducking::Duck).ok());
  // Ducking scales each stream's own volume instead of setting a common level: 45875 becomes about
  // 9175, and 65536 about 13107.
  EXPECT_TRUE(wait_until([&] { return stream_is(*quiet, 45875 * 0.2, false); }));
  EXPECT_TRUE(wait_until([&] { return stream_is(*loud, kFull * 0.2, false); }));
  // A player that starts while dictating is lowered too.
  auto late = play();
  EXPECT_TRUE(wait_until([&] { return stream_is(*late, kFull * 0.2, false); }));
  EXPECT_TRUE(std::filesystem::exists(record_));
  const auto own = testing::sink_input_of(getpid());
  ASSERT_TRUE(own.has_value());
  // Compared exactly, without the rounding allowance, since this stream must not have been touched
  // at all.
  for (std::uint32_t channel : own->volume) EXPECT_EQ(channel, kFull);

  ASSERT_TRUE(ducking.treat(Ducking::Off).ok());
  // Read without waiting: the streams must already be restored when treat(Off) returns. Both
  // channels must match to the step, as a rounded value would drift over repeated dictations.
  EXPECT_EQ(quiet->stream()->volume, (std::vector<std::uint32_t>{45875, 45875}));
  EXPECT_EQ(loud->stream()->volume, (std::vector<std::uint32_t>{kFull, kFull}));
  EXPECT_EQ(late->stream()->volume, (std::vector<std::uint32_t>{kFull, kFull}));
  EXPECT_FALSE(std::filesystem::exists(record_));
}

TEST_F(DuckingIntegration, MuteSilencesOtherStreamsAndLeavesAnAlreadyMutedOneMuted) {
  auto playing = play();
  auto muted_before = play();
  set_mute(*muted_before, true);

  PulseDucking ducking(server_, record_);
  ASSERT_TRUE(ducking.treat(Ducking::Mute).ok());
  // Muting leaves the volume alone, so there is no level to restore afterwards.
  EXPECT_TRUE(wait_until([&] { return stream_is(*playing, kFull, true); }));
  EXPECT_TRUE(stream_is(*muted_before, kFull, true));

  ASSERT_TRUE(ducking.treat(Ducking::Off).ok());
  EXPECT_TRUE(stream_is(*playing, kFull, false));
  // Only a mute that the ducking set itself is lifted; otherwise a stream the user had silenced
  // would start to sound.
  EXPECT_TRUE(stream_is(*muted_before, kFull, true));
}

TEST_F(DuckingIntegration, AChangeTheUserMakesMeanwhileIsKept) {
  auto lowered_by_user = play();
  auto unmuted_by_user = play();

  // Each round changes a different player. The one for the mute round is back at full volume after
  // the duck round, so the expected values hold.
  for (Ducking mode : {Ducking::Duck, Ducking::Mute}) {
    PulseDucking ducking(server_, record_);
    ASSERT_TRUE(ducking.treat(mode).ok());
    auto& changed = mode == Ducking::Duck ? *lowered_by_user : *unmuted_by_user;
    const bool mute = mode == Ducking::Mute;
    ASSERT_TRUE(wait_until([&] { return stream_is(changed, mute ? kFull : kFull * 0.2, mute); }));
    if (mute) {
      set_mute(changed, false);
    } else {
      // Half volume differs from both the lowered 13107 and the original 65536, so the last check
      // can tell a kept change from a restored or untouched one.
      set_volume(changed, 32768);
    }
    // Changes reach the program in order: once a player that started after
    // the user's change has been treated, the change has been seen too.
    auto witness = play();
    ASSERT_TRUE(wait_until(
        [&] { return stream_is(*witness, mute ? kFull : kFull * 0.2, mute); }));

    ASSERT_TRUE(ducking.treat(Ducking::Off).ok());
    EXPECT_TRUE(stream_is(changed, mute ? kFull : 32768, false)) << (mute ? "mute" : "duck");
    EXPECT_TRUE(stream_is(*witness, kFull, false));
  }
}

TEST_F(DuckingIntegration, TheNextStartGivesBackWhatAKilledProgramLeftLowered) {
  auto player = play();
  set_volume(*player, 52429);  // 80 %
  auto muted_player = play();
  set_mute(*muted_player, true);

  // The shell starts the holder in the background and writes its pid to a file, so std::system
  // returns while the holder runs on. The quotes keep paths with spaces whole.
  const std::string command = std::string("'") + DEZIV_DUCKING_HOLDER + "' '" + record_.string() +
                              "' duck >/dev/null & echo $! > '" + (dir_.path() / "holder.pid").string() +
                              "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The lowered volume shows that the holder has done its work, so its "treated" output can be
  // thrown away.
  ASSERT_TRUE(wait_until([&] { return stream_is(*player, 52429 * 0.2, false); }));
  ASSERT_TRUE(std::filesystem::exists(record_));
  pid_t holder = 0;
  std::ifstream(dir_.path() / "holder.pid") >> holder;
  ASSERT_GT(holder, 0);
  // SIGKILL can't be caught, so the holder gets no chance to restore the volume or remove its
  // record.
  ASSERT_EQ(kill(holder, SIGKILL), 0);
  // Signal 0 only asks whether the process still exists. The shell started the holder, so it isn't
  // our child and can't be waited for with waitpid.
  ASSERT_TRUE(wait_until([&] { return kill(holder, 0) != 0; }));
  // Nobody gave it back.
  EXPECT_TRUE(stream_is(*player, 52429 * 0.2, false));

  // This object treated nothing itself; the path of the record is all it shares with the killed
  // holder.
  PulseDucking next_start(server_, record_);
  ASSERT_TRUE(next_start.restore_left_over().ok());
  EXPECT_EQ(player->stream()->volume, (std::vector<std::uint32_t>{52429, 52429}));
  // This stream was muted before the holder ran, so restoring must not unmute it.
  EXPECT_TRUE(muted_player->stream()->muted);
  // The record goes once it has been used, or a later start would apply old volumes again.
  EXPECT_FALSE(std::filesystem::exists(record_));
}

}  // namespace
}  // namespace deziv
