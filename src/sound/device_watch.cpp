#include "sound/device_watch.hpp"

#include <utility>

namespace deziv {

DeviceWatch::DeviceWatch(std::function<DeviceLists()> read,
                         std::function<void(const DeviceLists&)> changed,
                         std::chrono::milliseconds period) {
  DeviceLists last = read();
  thread_ = StoppableThread(
      [read = std::move(read), changed = std::move(changed), period,
       last = std::move(last)](std::stop_token stop) mutable {
        while (!wait_for_stop(stop, period)) {
          DeviceLists now = read();
          if (now == last || stop.stop_requested()) continue;
          last = std::move(now);
          changed(last);
        }
      });
}

}  // namespace deziv
