// The microphones each input backend lists on the test PulseAudio daemon,
// and the format it offers for them.

#include <gtest/gtest.h>

#include <algorithm>

#include "pulse_harness.hpp"
#include "sound/alsa_input.hpp"
#include "sound/device_names.hpp"
#include "sound/pulse_input.hpp"

namespace deziv {
namespace {

// Used both to find the headset in the list and to ask for its format, so a listed name must also
// work as the key for a device.
constexpr const char* kHeadset = "Deziv Headset Microphone Analog Mono";

TEST(AlsaInputIntegration, ListsTheSoundServerAndLeavesOutPluginPlumbing) {
  ASSERT_EQ(testing::use_pulse_harness(), "");
  AlsaInput input;
  const auto names = list_input_device_names(input);
  for (const char* expected : {"default", "pulse"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  }
  for (const std::string& name : names) {
    // Only the part before the colon is compared, so hw:CARD=PCH,DEV=0 counts as hw. Without a
    // colon find returns npos, and substr keeps the whole name.
    const std::string base = name.substr(0, name.find(':'));
    for (const char* plumbing : {"null", "dmix", "dsnoop", "hw", "plughw", "speex", "upmix"}) {
      EXPECT_NE(base, plumbing) << name;
    }
  }
  EXPECT_EQ(input.default_input_device(), "default");
  const auto config = input.default_input_config("default");
  // An assertion, because the value is read next; a failure ends the test with the backend's own
  // error text.
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config.value(), (StreamFormat{SampleFormat::I16, 1, 48000}));
}

// Through the sound server: its microphones by the names the desktop shows.
TEST(PulseInputIntegration, ListsMicrophonesByDescriptionWithoutMonitors) {
  ASSERT_EQ(testing::use_pulse_harness(), "");
  PulseInput input(std::make_shared<PulseServer>("deziv-tests"));
  const auto names = list_input_device_names(input);
  for (const char* expected : {"Deziv_Microphone", kHeadset}) {
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  }
  // PulseAudio describes the monitor source of a playback device as "Monitor of" and the device's
  // description. It records what is played, so it must not pass for a microphone.
  for (const std::string& name : names) EXPECT_EQ(name.find("Monitor of"), std::string::npos);
  EXPECT_EQ(input.default_input_device(), std::optional<std::string>(kServerDefaultDevice));
  const auto config = input.default_input_config(kHeadset);
  ASSERT_TRUE(config.ok()) << config.error();
  // The same channel count and rate as in the ALSA test, but F32 samples where that one expects
  // I16.
  EXPECT_EQ(config.value(), (StreamFormat{SampleFormat::F32, 1, 48000}));
}

}  // namespace
}  // namespace deziv
