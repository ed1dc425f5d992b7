// The device watch: which changes of the lists it reports, and its end.

#include "sound/device_watch.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace deziv {
namespace {

using namespace std::chrono_literals;

// Lists that a test changes, and the reports of the watch, in order.
class Devices {
 public:
  DeviceLists read() {
    std::lock_guard lock(mutex_);
    ++reads_;
    changed_.notify_all();
    return lists_;
  }
  void report(const DeviceLists& lists) {
    std::lock_guard lock(mutex_);
    reports_.push_back(lists);
    changed_.notify_all();
  }
  void set(DeviceLists lists) {
    std::lock_guard lock(mutex_);
    lists_ = std::move(lists);
  }
  // Waits until the watch has read the lists `more` more times.
  void wait_reads(int more) {
    std::unique_lock lock(mutex_);
    const int until = reads_ + more;
    ASSERT_TRUE(changed_.wait_for(lock, 5s, [&] { return reads_ >= until; }));
  }
  std::vector<DeviceLists> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  DeviceLists lists_{{"System default", "USB Mic"}, {"System default", "Speakers"}};
  int reads_ = 0;
  std::vector<DeviceLists> reports_;
};

TEST(DeviceWatch, ReportsEachChangeOfEitherListOnceAndNothingElse) {
  Devices devices;
  DeviceWatch watch([&] { return devices.read(); },
                    [&](const DeviceLists& lists) { devices.report(lists); }, 5ms);
  // The lists as they were at the start are no news.
  devices.wait_reads(3);
  EXPECT_TRUE(devices.reports().empty());

  const DeviceLists unplugged{{"System default"}, {"System default", "Speakers"}};
  devices.set(unplugged);
  devices.wait_reads(3);
  const DeviceLists headphones{{"System default"}, {"System default", "Speakers", "Headphones"}};
  devices.set(headphones);
  devices.wait_reads(3);
  EXPECT_EQ(devices.reports(), (std::vector<DeviceLists>{unplugged, headphones}));
}

TEST(DeviceWatch, EndsAtOnceAndReportsNothingAfterwards) {
  Devices devices;
  {
    // A period far longer than any test: the end must not wait for it.
    DeviceWatch watch([&] { return devices.read(); },
                      [&](const DeviceLists& lists) { devices.report(lists); }, 1h);
    devices.set({{}, {}});
  }
  EXPECT_TRUE(devices.reports().empty());
}

}  // namespace
}  // namespace deziv
