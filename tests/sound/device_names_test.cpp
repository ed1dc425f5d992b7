/*
 * Tests which ALSA names may be shown to a user, and how the two list functions tidy what a
 * backend hands them. The filter gets plain strings; the list functions run over fakes whose
 * devices and failure flag each test sets, so no sound hardware is involved.
 */
#include "sound/device_names.hpp"

#include <gtest/gtest.h>

#include "sound/alsa_devices.hpp"
#include "support/fake_audio_input.hpp"
#include "support/fake_audio_output.hpp"

namespace deziv {
namespace {

TEST(OutputDevices, ListsRealDevicesAndLeavesOutPluginPlumbing) {
  for (const char* listed :
       {"default", "pulse", "pipewire", "sysdefault:CARD=PCH", "front:CARD=PCH,DEV=0",
        "surround51:CARD=PCH,DEV=0", "hdmi:CARD=HDMI,DEV=0", "iec958:CARD=PCH,DEV=0", "bluealsa"}) {
    EXPECT_TRUE(is_listed_device_name(listed)) << listed;
  }
  // The card does not decide: front:CARD=PCH,DEV=0 is listed above, while hw:CARD=PCH,DEV=0 is
  // left out here.
  for (const char* left_out :
       {"", "null", "dmix:CARD=PCH,DEV=0", "dsnoop:CARD=PCH,DEV=0", "hw:CARD=PCH,DEV=0",
        "plughw:CARD=PCH,DEV=0", "lavrate", "samplerate", "speexrate", "speex", "upmix", "vdownmix",
        "jack", "oss", "usbstream:CARD=PCH"}) {
    EXPECT_FALSE(is_listed_device_name(left_out)) << left_out;
  }
}

TEST(OutputDevices, EachNameOnceAndNothingWhenTheListFails) {
  auto output = std::make_shared<testing::FakeAudioOutput>();
  // The repeats are not neighbours, so comparing adjacent names would not be enough. The first
  // occurrence keeps its place, which also rules out sorting the list to find duplicates.
  output->devices = {"default", "front:CARD=A", "default", "pulse", "front:CARD=A"};
  EXPECT_EQ(list_output_device_names(*output),
            (std::vector<std::string>{"default", "front:CARD=A", "pulse"}));
  // The names are still set, so the empty result comes from the failure alone.
  output->list_fails = true;
  EXPECT_TRUE(list_output_device_names(*output).empty());
}

TEST(InputDevices, EachNameOnceAndNothingWhenTheListFails) {
  testing::FakeAudioInput input;
  input.set_devices({"default", "USB Mic", "default", "pulse", "USB Mic"});
  EXPECT_EQ(list_input_device_names(input),
            (std::vector<std::string>{"default", "USB Mic", "pulse"}));
  input.fail_listing(true);
  EXPECT_TRUE(list_input_device_names(input).empty());
}

}  // namespace
}  // namespace deziv
