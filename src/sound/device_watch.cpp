#include "sound/device_watch.hpp"

#include <utility>

namespace deziv {

DeviceWatch::DeviceWatch(std::function<DeviceLists()> read,
                         std::function<void(const DeviceLists&)> changed,
                         std::chrono::milliseconds period) {
  // The first read happens on the watch's thread too: listing the devices
  // may take a sound-server round trip, which start-up need not wait for.
  thread_ = StoppableThread(
      [read = std::move(read), changed = std::move(changed), period](std::stop_token stop) {
        DeviceLists last = read();
        while (!wait_for_stop(stop, period)) {
          DeviceLists now = read();
          if (now == last || stop.stop_requested()) continue;
          last = std::move(now);
          changed(last);
        }
      });
}

}  // namespace deziv
