#pragma once

// Notices microphones and outputs that come and go while nothing records or
// plays, so that the lists the user picks from follow the machine. The lists
// are read again every few seconds through the same layers the commands list
// them with, so what the watch reports is what a list command answers.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/stoppable_thread.hpp"

namespace deziv {

struct DeviceLists {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;

  bool operator==(const DeviceLists&) const = default;
};

inline constexpr std::chrono::milliseconds kDeviceRescanPeriod{2000};

class DeviceWatch {
 public:
  // Reads the lists on a thread of its own, once as they stand, then every
  // `period`, and calls `changed` there with the new lists whenever they
  // differ from the last ones read.
  DeviceWatch(std::function<DeviceLists()> read, std::function<void(const DeviceLists&)> changed,
              std::chrono::milliseconds period = kDeviceRescanPeriod);
  // Stops the thread; no call of `changed` starts after it returns.
  ~DeviceWatch() = default;
  DeviceWatch(const DeviceWatch&) = delete;
  DeviceWatch& operator=(const DeviceWatch&) = delete;

 private:
  StoppableThread thread_;
};

}  // namespace deziv
