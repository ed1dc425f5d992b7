/*
 * Tests how sound server devices get labels that tell twins apart, and how a label leads back to
 * its device. label_pulse_devices writes the labels into the vector it is given, and
 * PulseServer::labelled searches such a vector, so labelling has to come first. The lists are made
 * by hand, and no server is asked.
 */
#include <gtest/gtest.h>

#include "sound/pulse_server.hpp"

namespace deziv {
namespace {

struct LabelCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> devices;  // server name, description
  std::vector<std::string> labels;                           // in the same order
};

TEST(PulseDeviceLabels, AreTheDescriptionsWithSharedOnesNumberedByServerName) {
  // In the second case the twins arrive as B, A, C. By server name A comes first and keeps the
  // bare description, B becomes (2) and C (3), while the list order stays. In the third case the
  // fallback to the server name happens before numbering, so it can collide with another device's
  // description.
  const std::vector<LabelCase> cases{
      {"distinct descriptions stay as they are",
       {{"alsa_input.usb-Blue_Yeti", "Blue Yeti Analog Stereo"},
        {"alsa_input.pci-0000_00_1f.3", "Built-in Audio Analog Stereo"}},
       {"Blue Yeti Analog Stereo", "Built-in Audio Analog Stereo"}},
      {"twins are numbered in the order of their server names, not of the list",
       {{"alsa_output.usb-Headset_B", "USB Headset"},
        {"alsa_output.pci-internal", "Speakers"},
        {"alsa_output.usb-Headset_A", "USB Headset"},
        {"alsa_output.usb-Headset_C", "USB Headset"}},
       {"USB Headset (2)", "Speakers", "USB Headset", "USB Headset (3)"}},
      {"a device without a description goes by its server name",
       {{"bluez_sink.00_11", ""}, {"other", "bluez_sink.00_11"}},
       {"bluez_sink.00_11", "bluez_sink.00_11 (2)"}},
  };
  for (const LabelCase& c : cases) {
    std::vector<PulseDevice> devices;
    for (const auto& [name, description] : c.devices) {
      devices.push_back(PulseDevice{name, description, "", 48000, 2});
    }
    label_pulse_devices(devices);
    std::vector<std::string> labels;
    for (const PulseDevice& device : devices) labels.push_back(device.label);
    EXPECT_EQ(labels, c.labels) << c.what;
  }
}

TEST(PulseDeviceLabels, LeadBackToTheServerName) {
  std::vector<PulseDevice> devices{{"mic-b", "Headset", "", 48000, 1},
                                   {"mic-a", "Headset", "", 48000, 1}};
  // mic-a sorts first and stays "Headset", so mic-b becomes "Headset (2)" although it is listed
  // first.
  label_pulse_devices(devices);
  EXPECT_EQ(PulseServer::labelled(devices, "Headset (2)", "audio input").value().name, "mic-b");
  // Two twins use up the numbers at (2), so no device has this label. The error names the kind of
  // device passed in and the label asked for.
  auto missing = PulseServer::labelled(devices, "Headset (3)", "audio input");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "audio input \"Headset (3)\" is not connected");
}

}  // namespace
}  // namespace deziv
