#include "sound/device_watch.hpp"

#include <utility>

namespace deziv {

DeviceWatch::DeviceWatch(DeviceListReaders read,
                         std::function<void(const DeviceLists&)> changed,
                         std::chrono::milliseconds period,
                         std::chrono::milliseconds announced_period)
    : read_(std::move(read)), changed_(std::move(changed)) {
  // The first read happens on the watch's thread too: listing the devices
  // may take a sound-server round trip, which start-up need not wait for.
  thread_ = StoppableThread([this, period, announced_period](std::stop_token stop) {
    // Made, and made anew after the server went, on this thread; it goes
    // before the thread ends, so no announcement outlives the watch.
    std::unique_ptr<DeviceSubscription> subscription;
    for (;;) {
      if (read_.subscribe && (!subscription || !subscription->alive())) {
        subscription = read_.subscribe([this] { announce(); });
      }
      look(stop);
      if (!wait_for_change(stop, subscription ? announced_period : period)) break;
    }
  });
}

void DeviceWatch::announce() {
  std::lock_guard lock(announce_mutex_);
  change_announced_ = true;
  announced_.notify_all();
}

bool DeviceWatch::wait_for_change(const std::stop_token& stop, std::chrono::milliseconds period) {
  std::unique_lock lock(announce_mutex_);
  announced_.wait_for(lock, stop, period, [this] { return change_announced_; });
  // A device that comes announces itself several times over (card, source,
  // port): one look after the burst is enough.
  if (change_announced_ && !stop.stop_requested()) {
    announced_.wait_for(lock, stop, std::chrono::milliseconds(50), [] { return false; });
  }
  change_announced_ = false;
  return !stop.stop_requested();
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
