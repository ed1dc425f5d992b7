#pragma once

// Notices microphones and outputs that come and go while nothing records or
// plays, so that the lists the user picks from follow the machine. The lists
// are read again whenever the sound server announces a change, or every few
// seconds where nothing announces them (ALSA), through the same layers the
// commands list them with; the list commands read them through the watch as
// well: every
// page is then told of a change whichever reading saw it first, and a page
// that was answered lists older than the last ones reported is put right at
// the next look.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/stoppable_thread.hpp"
#include "sound/device_subscription.hpp"

namespace deziv {

struct DeviceLists {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;

  bool operator==(const DeviceLists&) const = default;
};

// How each list is read: the names as the list commands answer them; and,
// where the sound layer announces changes, how to hear of them.
struct DeviceListReaders {
  std::function<std::vector<std::string>()> inputs;
  std::function<std::vector<std::string>()> outputs;
  DeviceSubscriber subscribe;
};

// How often the lists are read where no change is announced; where changes
// are, the lists are still read now and then, in case one went unheard.
inline constexpr std::chrono::milliseconds kDeviceRescanPeriod{2000};
inline constexpr std::chrono::milliseconds kAnnouncedRescanPeriod{60000};

class DeviceWatch {
 public:
  // Reads the lists on a thread of its own, once as they stand, then when a
  // change is announced (and every `announced_period`), or every `period`
  // while nothing announces changes, and calls `changed` with both lists
  // whenever they differ from the last ones the pages were given.
  DeviceWatch(DeviceListReaders read, std::function<void(const DeviceLists&)> changed,
              std::chrono::milliseconds period = kDeviceRescanPeriod,
              std::chrono::milliseconds announced_period = kAnnouncedRescanPeriod);
  // Stops the thread; no call of `changed` starts after it returns.
  ~DeviceWatch() = default;
  DeviceWatch(const DeviceWatch&) = delete;
  DeviceWatch& operator=(const DeviceWatch&) = delete;

  // One list as it stands now, for a command to answer with. The answer
  // becomes the list the pages are taken to show; when it differs from the
  // last one reported, `changed` tells every page of it as well.
  std::vector<std::string> inputs();
  std::vector<std::string> outputs();

 private:
  using List = std::vector<std::string> DeviceLists::*;
  std::vector<std::string> read_now(List list);
  // Reads both lists and reports them if they are news.
  void look(const std::stop_token& stop);
  // Waits for an announced change or `period`; false once asked to stop.
  bool wait_for_change(const std::stop_token& stop, std::chrono::milliseconds period);
  void announce();

  DeviceListReaders read_;
  std::function<void(const DeviceLists&)> changed_;
  // Held over each reading and its report, so that reports go out in the
  // order the lists were read.
  std::mutex mutex_;
  DeviceLists last_;
  bool looked_ = false;    // the thread has read the lists once
  bool answered_ = false;  // a command has answered a list
  std::mutex announce_mutex_;
  std::condition_variable_any announced_;
  bool change_announced_ = false;
  StoppableThread thread_;  // last: stopped before the members above go
};

}  // namespace deziv
