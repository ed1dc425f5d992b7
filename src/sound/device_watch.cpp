#include "sound/device_watch.hpp"

#include <utility>

namespace deziv {

DeviceWatch::DeviceWatch(DeviceListReaders read,
                         std::function<void(const DeviceLists&)> changed,
                         std::chrono::milliseconds period)
    : read_(std::move(read)), changed_(std::move(changed)) {
  // The first read happens on the watch's thread too: listing the devices
  // may take a sound-server round trip, which start-up need not wait for.
  thread_ = StoppableThread([this, period](std::stop_token stop) {
    look(stop);
    while (!wait_for_stop(stop, period)) look(stop);
  });
}

void DeviceWatch::look(const std::stop_token& stop) {
  std::lock_guard lock(mutex_);
  DeviceLists now{read_.inputs(), read_.outputs()};
  // The lists as they stand at the first look are no news, unless a page
  // was already answered other lists.
  const bool news = (looked_ || answered_) && now != last_;
  looked_ = true;
  last_ = std::move(now);
  if (news && !stop.stop_requested()) changed_(last_);
}

std::vector<std::string> DeviceWatch::inputs() {
  return read_now(&DeviceLists::inputs);
}

std::vector<std::string> DeviceWatch::outputs() {
  return read_now(&DeviceLists::outputs);
}

std::vector<std::string> DeviceWatch::read_now(List list) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> now = list == &DeviceLists::inputs ? read_.inputs() : read_.outputs();
  const bool news = looked_ && now != last_.*list;
  answered_ = true;
  last_.*list = now;
  if (news) changed_(last_);
  return now;
}

}  // namespace deziv
