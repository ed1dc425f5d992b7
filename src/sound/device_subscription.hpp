#pragma once

// Device changes as the sound server announces them, for a watch that then
// need not look again and again.

#include <functional>
#include <memory>

namespace deziv {

// Calls the function it was made with, on a thread of the sound layer, each
// time a device comes, goes or changes, and once more when it stops hearing
// the server.
class DeviceSubscription {
 public:
  virtual ~DeviceSubscription() = default;
  // Whether it still hears the server; one that does not is made anew.
  virtual bool alive() const = 0;
};

// Makes a subscription that calls `changed`; none where the sound layer has
// no announcements (ALSA) or the server cannot be reached.
using DeviceSubscriber =
    std::function<std::unique_ptr<DeviceSubscription>(std::function<void()> changed)>;

}  // namespace deziv
