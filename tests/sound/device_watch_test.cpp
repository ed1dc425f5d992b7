// The device watch: which changes of the lists it reports, and its end.

#include "sound/device_watch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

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
            },
            nullptr};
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
  // Waits until the watch has read the lists at least `total` times.
  void wait_total_reads(int total) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, 5s, [&] { return reads_ >= total; }));
  }
  int reads() {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  // Waits until the watch has reported `total` changes in all.
  void wait_total_reports(std::size_t total) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, 5s, [&] { return reports_.size() >= total; }));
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
  devices.wait_total_reads(1);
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
  devices.wait_total_reads(1);
  const DeviceLists plugged{{"System default", "USB Mic"}, {"System default", "Speakers"}};
  devices.set({{"System default"}, {"System default", "Speakers"}});
  watch.inputs();
  // Back before the watch looked again.
  devices.set(plugged);
  devices.wait_reads(3);
  ASSERT_FALSE(devices.reports().empty());
  EXPECT_EQ(devices.reports().back(), plugged);
}

// A sound server that announces changes: the watch looks when told, not
// every few seconds, and hears the server again after it went.
class Announcer {
 public:
  class Subscription : public DeviceSubscription {
   public:
    explicit Subscription(std::shared_ptr<std::atomic<bool>> alive) : alive_(std::move(alive)) {}
    bool alive() const override { return *alive_; }

   private:
    std::shared_ptr<std::atomic<bool>> alive_;
  };

  DeviceSubscriber subscriber() {
    return [this](std::function<void()> changed) {
      std::lock_guard lock(mutex_);
      ++subscriptions_;
      changed_ = std::move(changed);
      alive_ = std::make_shared<std::atomic<bool>>(true);
      return std::make_unique<Subscription>(alive_);
    };
  }
  void announce() {
    std::lock_guard lock(mutex_);
    changed_();
  }
  void server_gone() {
    std::lock_guard lock(mutex_);
    *alive_ = false;
    changed_();
  }
  int subscriptions() {
    std::lock_guard lock(mutex_);
    return subscriptions_;
  }

 private:
  std::mutex mutex_;
  std::function<void()> changed_;
  std::shared_ptr<std::atomic<bool>> alive_;
  int subscriptions_ = 0;
};

TEST(DeviceWatch, WhereChangesAreAnnouncedItLooksOnlyWhenTold) {
  Devices devices;
  Announcer announcer;
  DeviceListReaders readers = devices.readers();
  readers.subscribe = announcer.subscriber();
  // Polling every 5 ms would be seen at once; announcements stand in for it.
  DeviceWatch watch(readers, [&](const DeviceLists& lists) { devices.report(lists); }, 5ms, 1h);
  devices.wait_total_reads(1);
  const DeviceLists unplugged{{"System default"}, {"System default", "Speakers"}};
  devices.set(unplugged);
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(devices.reports().empty()) << "no look without an announcement";

  announcer.announce();
  devices.wait_total_reports(1);
  EXPECT_EQ(devices.reports(), std::vector<DeviceLists>{unplugged});
  EXPECT_EQ(announcer.subscriptions(), 1);

  // The server went: the watch looks, and listens anew.
  const int looked = devices.reads();
  announcer.server_gone();
  devices.wait_total_reads(looked + 1);
  EXPECT_EQ(announcer.subscriptions(), 2);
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
