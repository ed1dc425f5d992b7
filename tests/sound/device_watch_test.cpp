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
  // The watch reads the inputs, then the outputs; a read is counted once both
  // have been read.
  DeviceListReaders readers() {
    return {[this] {
              std::lock_guard lock(mutex_);
              return lists_.inputs;
            },
            [this] {
              std::lock_guard lock(mutex_);
              ++reads_;
              changed_.notify_all();
              return lists_.outputs;
            }};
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
  DeviceWatch watch(devices.readers(), [&](const DeviceLists& lists) { devices.report(lists); },
                    5ms);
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

// A page asked for a list while a microphone was briefly away, and the watch
// never looked in that time: the pages must still hear that it came back.
TEST(DeviceWatch, AListACommandAnsweredIsWhatTheNextLookComparesWith) {
  Devices devices;
  DeviceWatch watch(devices.readers(), [&](const DeviceLists& lists) { devices.report(lists); },
                    1h);
  devices.wait_reads(1);
  const DeviceLists plugged{{"System default", "USB Mic"}, {"System default", "Speakers"}};
  const DeviceLists unplugged{{"System default"}, {"System default", "Speakers"}};

  devices.set(unplugged);
  EXPECT_EQ(watch.inputs(), unplugged.inputs);
  // Every page hears of what one page was answered.
  EXPECT_EQ(devices.reports(), std::vector<DeviceLists>{unplugged});
  // The same list again is no news.
  EXPECT_EQ(watch.outputs(), unplugged.outputs);
  EXPECT_EQ(devices.reports(), std::vector<DeviceLists>{unplugged});
  devices.set(plugged);
  EXPECT_EQ(watch.inputs(), plugged.inputs);
  EXPECT_EQ(devices.reports(), (std::vector<DeviceLists>{unplugged, plugged}));
}

TEST(DeviceWatch, AChangeOnlyACommandSawIsPutRightAtTheNextLook) {
  Devices devices;
  DeviceWatch watch(devices.readers(), [&](const DeviceLists& lists) { devices.report(lists); },
                    5ms);
  devices.wait_reads(1);
  const DeviceLists plugged{{"System default", "USB Mic"}, {"System default", "Speakers"}};
  devices.set({{"System default"}, {"System default", "Speakers"}});
  watch.inputs();
  // Back before the watch looked again.
  devices.set(plugged);
  devices.wait_reads(3);
  ASSERT_FALSE(devices.reports().empty());
  EXPECT_EQ(devices.reports().back(), plugged);
}

TEST(DeviceWatch, EndsAtOnceAndReportsNothingAfterwards) {
  Devices devices;
  {
    // A period far longer than any test: the end must not wait for it.
    DeviceWatch watch(devices.readers(),
                      [&](const DeviceLists& lists) { devices.report(lists); }, 1h);
    devices.set({{}, {}});
  }
  EXPECT_TRUE(devices.reports().empty());
}

}  // namespace
}  // namespace deziv
